/*
 * Checks the whole window: its tabs, flags, size fitting, title, menus, About page and log file.
 * It also covers what Escape, closing, Quit and POSIX signals do while idle or during an
 * operation. Every dialog is replaced by DialogScript's answers, and desktop openings are caught
 * by DesktopRecorder. Operations are started directly on the window's worker through
 * startOperation, against a SlowReader whose throttle keeps them running while the test acts.
 * Several tests redirect XDG_DATA_HOME to a temporary folder and restore it before returning. The
 * configuration in folders_ carries remembered geometry and the verify box from one test to the
 * next.
 */
#include <QDesktopServices>
#include <QGroupBox>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <QScreen>
#include <QSettings>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QtTest>

#include "app/client_command_line.h"
#include "app/console.h"
#include "app/dat_files_dialog.h"
#include "app/firmware_update_tab.h"
#include "app/main_tab.h"
#include "tests/app/page_waits.h"
#include "app/tab_about.h"
#include "app/tab_dialog.h"
#include "frontend/dat_store.h"
#include "cartridge/settings.h"
#include "console_text.h"
#include "engine/famicom_thread.h"
#include "frontend/operation_interrupts.h"
#include "frontend/app_paths.h"
#include "frontend/session_log.h"
#include "frontend/user_settings.h"
#include "tests/support/dat_fixtures.h"
#include "tests/support/virtual_reader_fixture.h"
#include "user_folders.h"

#include <csignal>

namespace {

// The update page's console at start; the two trailing empty strings are empty paragraphs.
const QStringList kUpdateHints{"First turn off anti-virus software.",
                               "Next press \"Update Firmware\" to update firmware.", "", ""};

// Stands in for every dialog of a window, so that none opens: answers each with what is set
// here and records what was asked.
struct DialogScript {
    bool confirm = false;     // the answer to every question: its first verb, or keep
    QString folder;           // the folder chosen; empty: cancelled
    QString file;             // the file chosen; empty: cancelled
    // Each question asked, in the order asked, so tests can check its text, verbs and preselected
    // answer.
    QList<Question> confirmations;
    QStringList startFolders; // where each folder or file dialog would have started

    // Replaces the window's four dialog hooks; each lambda captures this, so the script must
    // outlive the window it is installed on.
    void install(TabDialog &window)
    {
        WindowDialogs dialogs;
        dialogs.ask = [this](QWidget *, const Question &question) {
            confirmations << question;
            // 0 picks the question's first verb; kKeep leaves the running state as it is.
            return confirm ? 0 : kKeep;
        };
        dialogs.folder = [this](QWidget *, const QString &, const QString &start) {
            startFolders << start;
            return folder;
        };
        dialogs.saveFile = [this](QWidget *, const QString &, const QString &start,
                                  const QString &, const QStringList &filters,
                                  const SuffixForFilter &) {
            startFolders << start;
            // filters.value(0) yields the first filter, or an empty string when none was offered.
            return FileChoice{file, filters.value(0)};
        };
        dialogs.openFile = [this](QWidget *, const QString &, const QString &start,
                                  const QStringList &filters) {
            startFolders << start;
            return FileChoice{file, filters.value(0)};
        };
        window.setDialogs(dialogs);
    }
};

// A window as the program shows it, with its dialogs answered by `script`.
struct ShownWindow {
    // The dialogs are installed before showMainWindow, so any question asked from the moment the
    // window is shown reaches the script.
    explicit ShownWindow(DialogScript &script)
    {
        script.install(window);
        showMainWindow(window);
    }
    TabDialog window;
};

// Records the addresses the window hands to the desktop instead of opening them.
class DesktopRecorder : public QObject {
    Q_OBJECT

public:
    // Only the "file" scheme is redirected: QDesktopServices::openUrl on a local file then calls
    // open instead of launching anything. The destructor removes the handler again.
    DesktopRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DesktopRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

// The entries of a menu as the user reads them: text without its mnemonic, and its key.
QStringList menuEntries(const QMenu *menu)
{
    // For example an action "&Quit" with Ctrl+Q becomes "Quit [Ctrl+Q]"; separators are skipped.
    QStringList entries;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        QString entry = action->text().remove(QLatin1Char('&'));
        if (!action->shortcut().isEmpty())
            entry += QStringLiteral(" [%1]").arg(action->shortcut().toString());
        entries << entry;
    }
    return entries;
}

QAction *menuAction(const TabDialog &window, const QString &text)
{
    // Searches every action under the menu bar, submenus included, comparing text with its
    // mnemonic removed; qFatal ends the test program when none matches.
    for (QAction *action : window.menuBar()->findChildren<QAction *>())
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    qFatal("no menu entry %s", qPrintable(text));
}

// The lines of a file, as written.
QStringList fileLines(const QString &path)
{
    // A file that cannot be opened gives an empty list; a file ending in a newline gives a last,
    // empty entry.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// A reader slow enough that an operation is still running when the test acts on the window.
struct SlowReader : enginetest::VirtualReader {
    // A 1 MiB ROM and a 32768-byte save filled with 0x11; the 0.02 throttle keeps a dump or save
    // transfer running long after the test's next step.
    SlowReader()
    {
        plugIn("/media/n64", enginetest::makeRom(1 << 20), std::vector<uint8_t>(32768, 0x11));
        sim::ReaderFaults faults;
        faults.throttle_mbps = 0.02;
        model->set_faults(faults);
    }
};

// Starts an operation on the window's worker as the commands do.
void startOperation(TabDialog &window, OperationMode mode, const QString &file,
                    const QString &backups, bool verify = false)
{
    // Builds a fresh request rather than changing the worker's, so no earlier option carries over.
    // The buttons are switched off before the start, putting the page in the running state that
    // close and Escape look at.
    MainTab *page = window.mainTab();
    OperationRequest request;
    request.mode = mode;
    request.fileName = file;
    request.scriptPath = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";
    request.romSize = 1 << 20;
    request.saveSize = 32768;
    request.backupFolder = backups;
    request.verifyAfterWrite = verify;
    page->worker()->setRequest(request);
    page->setEnabledButtons(false);
    page->worker()->start();
}

QString lastLine(const Console *console)
{
    return paragraphs(console).constLast();
}

} // namespace

class TestTabDialog : public QObject {
    Q_OBJECT

private slots:
    void applicationSetUp();
    void windowAtStart();
    void firstWindowFitsTheScreen();
    void rememberedWindowFitsTheScreen();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void windowFitsAScaledScreen();
    void titleNamesTheCartridge();
    void menuBar();
    void aboutPage();
    void aboutHasNoLinks();
    void aboutNamesTheLogFile();
    void escapeWhenIdleAsks_data();
    void escapeWhenIdleAsks();
    void closeAndQuitWhenIdle_data();
    void closeAndQuitWhenIdle();
    void escapeDuringAnOperation();
    void closeDuringAReadAsks_data();
    void closeDuringAReadAsks();
    void closeDuringASaveWriteWaits();
    void signalWhileIdleClosesTheWindow();
    void signalDuringAReadStopsItWithoutAQuestion();
    void signalDuringASaveWrite_data();
    void signalDuringASaveWrite();
    void verifyBoxCheckedInAFreshProfile();
    void geometryAndVerifyBoxRemembered();
    void saveLogFromTheMenu();
    void datFilesFromTheMenu();
    void openBackupsFolder();
    void chooseReaderFolder();
    void manualOpensTheReadme();
    void aboutFromTheMenu();
    void commandLine_data();
    void commandLine();
    void startupMovesOldBackups();
    void updatePageAtStart();
    void updateClickAddsOneLine();
    void updatePageSinks();

private:
    std::unique_ptr<UserFolders> folders_;
};

// Declared first among the slots, so it runs before every other test; later tests rely on the
// folders_ it creates and on configureApplication's style and names.
void TestTabDialog::applicationSetUp()
{
    qputenv("N64_READER_VOLUMES", QByteArray("/nonexistent-n64-reader"));
    folders_ = std::make_unique<UserFolders>();
    configureApplication();
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("n64-reader"));
    // The X11 class the window gets is the application name; docks match it to the desktop
    // entry by StartupWMClass, and Wayland by the desktop file name.
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("n64-client"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(N64_APP_ID));
    // The desktop entry is read as an INI file, so its keys are addressed as "Desktop Entry/…".
    const QSettings entry(QStringLiteral(N64_DESKTOP_FILE), QSettings::IniFormat);
    QCOMPARE(entry.value("Desktop Entry/StartupWMClass").toString(),
             QCoreApplication::applicationName());
    QCOMPARE(entry.value("Desktop Entry/Icon").toString(), QGuiApplication::desktopFileName());
}

void TestTabDialog::windowAtStart()
{
    DialogScript script;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("N64 Reader"));

    QCOMPARE(window.windowType(), Qt::Window);
    const Qt::WindowFlags flags = window.windowFlags();
    // No context-help button, but minimize, maximize and close are all present, so the dialog
    // behaves as a normal top-level window.
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                Qt::WindowCloseButtonHint})
        QVERIFY(flags & hint);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());

    QTabWidget *tabs = window.tabs();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("N64"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Update"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("About"));
    QVERIFY(qobject_cast<MainTab *>(tabs->widget(0)));
    QVERIFY(qobject_cast<FirmwareUpdateTab *>(tabs->widget(1)));
    QVERIFY(qobject_cast<TabAbout *>(tabs->widget(2)));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->widget(0)->isVisible());

    // The tab widget fills a resized window.
    const QSize tabsBefore = tabs->size();
    // Layout follows the resize asynchronously, hence the timed comparison; the tabs must grow by
    // exactly the same 200 by 150.
    window.resize(window.size() + QSize(200, 150));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->size(), tabsBefore + QSize(200, 150), 30000);
}

void TestTabDialog::aboutPage()
{
    TabAbout page;
    auto *group = page.findChild<QGroupBox *>();
    QCOMPARE(group->title(), QStringLiteral("N64 Reader"));

    const QList<QLabel *> labels = group->findChildren<QLabel *>();
    QStringList texts;
    for (const QLabel *label : labels)
        texts << label->text();
    // The first label starts with the program name and a version of at least major.minor.
    QVERIFY2(QRegularExpression(QStringLiteral("^N64 Reader [0-9]+\\.[0-9]+")).match(texts.value(0)).hasMatch(),
             qPrintable(texts.value(0)));
    QVERIFY(texts.contains(QStringLiteral("Licence: GPL-3.0-or-later")));
    QVERIFY(texts.filter(QStringLiteral("cartridge")).size() >= 1);
    // With no log attached, the last label says that none is kept.
    QCOMPARE(texts.last(), QStringLiteral("No log file is kept for this run."));

    // The labels sit in the group box in this order, top to bottom.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int i = 1; i < labels.size(); ++i)
        QVERIFY(labels[i - 1]->geometry().bottom() < labels[i]->geometry().top());
}

void TestTabDialog::aboutHasNoLinks()
{
    TabAbout page;
    for (const QLabel *label : page.findChildren<QLabel *>()) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->openExternalLinks());
        QVERIFY(!label->text().contains(QLatin1String("example.org")));
        QVERIFY(!label->text().contains(QLatin1String("http")));
        QVERIFY(!label->text().contains(QLatin1Char('@')));
    }
}

void TestTabDialog::aboutNamesTheLogFile()
{
    // The log is opened in the state folder of the test profile before the window exists, so lines
    // written before attachLog test the catch-up.
    SessionLog log(folders_->state());
    QVERIFY(log.isOpen());
    TabDialog window;
    window.attachLog(&log);
    const QList<QLabel *> labels = window.findChild<TabAbout *>()->findChildren<QLabel *>();
    QCOMPARE(labels.last()->text(), QStringLiteral("Log file: ") + log.path());

    // The lines before the log was attached and every later one reach it.
    window.mainTab()->info(QStringLiteral("<b>later</b>"));
    QFile file(log.path());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith(QStringLiteral("Karvo Driver Series for N64 3.0 started.\n")));
    QVERIFY(text.endsWith(QStringLiteral("\n<b>later</b>\n")));
}

void TestTabDialog::firstWindowFitsTheScreen()
{
    // Nothing remembered: the first size, inside the screen's available area with room for a
    // title bar.
    QFile::remove(folders_->config() + "/n64-reader.conf");
    DialogScript script;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2 at %3,%4 on %5x%6")
                            .arg(window.width()).arg(window.height()).arg(window.x())
                            .arg(window.y()).arg(available.width()).arg(available.height())));
    // The window leaves room for a title bar: a tenth of the available height, capped at 40. On a
    // 900-pixel-high area that is 40, allowing at most 860; on a 300-pixel area it is 30, allowing
    // 270.
    QVERIFY(window.height() <= available.height() - std::min(40, available.height() / 10));
}

// A window remembered from a larger screen (or a smaller scale factor) comes back inside this one.
void TestTabDialog::rememberedWindowFitsTheScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        DialogScript script;
        ShownWindow shown(script);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // A geometry twice the size of the screen, offset from its corner, is what the close then
        // remembers.
        shown.window.setGeometry(QRect(available.topLeft() + QPoint(300, 200),
                                       available.size() * 2));
        QVERIFY(shown.window.close());
    }
    DialogScript script;
    ShownWindow again(script);
    QVERIFY(QTest::qWaitForWindowExposed(&again.window));
    // The second window restores that remembered geometry and must still lie wholly inside the
    // available area.
    QVERIFY(available.contains(again.window.frameGeometry()));
    QVERIFY(again.window.close());
}

void TestTabDialog::fitsTheScreen_data()
{
    QTest::addColumn<QRect>("window");      // the frame's corner, the window's own size
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("fitted");
    // A window already inside the area is returned unchanged.
    QTest::newRow("fits as it is") << QRect(100, 100, 760, 640) << QRect(0, 0, 1280, 900)
                                   << QRect(100, 100, 760, 640);
    // 1280 x 900 pixels at a scale factor of 1.5: 853 x 600 for the window.
    QTest::newRow("first size at 1.5x") << QRect(46, -20, 760, 640) << QRect(0, 0, 853, 600)
                                        << QRect(46, 0, 760, 554);
    // Too large for either dimension: it is moved to the area's corner and shrunk within it.
    QTest::newRow("larger than the screen") << QRect(300, 200, 2000, 1500) << QRect(0, 0, 1366, 768)
                                            << QRect(0, 0, 1350, 721);
    // Its size fits but it runs past the right and bottom edges, so it keeps its size and is moved
    // left and up.
    QTest::newRow("off the screen's corner") << QRect(1000, 700, 760, 640) << QRect(0, 0, 1280, 900)
                                             << QRect(504, 212, 760, 640);
    // The available area starts at x 1920; the window is moved onto it, keeping its y and its
    // size.
    QTest::newRow("on another screen") << QRect(100, 100, 800, 600) << QRect(1920, 0, 1280, 1024)
                                       << QRect(1920, 100, 800, 600);
}

void TestTabDialog::fitsTheScreen()
{
    QFETCH(QRect, window);
    QFETCH(QRect, available);
    QFETCH(QRect, fitted);
    QCOMPARE(fit_window_to_screen(window, available), fitted);
}

// Scaled by 1.5, a 1280 x 900 screen leaves 853 x 600 for the window, and the window can be
// that small.
void TestTabDialog::windowFitsAScaledScreen()
{
    TabDialog window;
    const QRect scaled(0, 0, 853, 600);
    // Fitting the smallest size the window accepts into the scaled area must leave that size
    // untouched.
    const QRect fitted = fit_window_to_screen(QRect(QPoint(), window.minimumSizeHint()), scaled);
    QCOMPARE(fitted.size(), window.minimumSizeHint());
}

// After Info, the title names the cartridge; an Info that finds none takes the name away.
void TestTabDialog::titleNamesTheCartridge()
{
    // The header values make a cartridge the table knows, so Info can give it a name.
    enginetest::VirtualReader reader(enginetest::makeRom(1 << 20, "NGEE", 0xDCBC50D1, 0x09FD1AA3));
    DialogScript script;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    window.mainTab()->push_info();
    QVERIFY(conversationOver(*window.mainTab()));
    const QString name = window.mainTab()->cartridgeName();
    QVERIFY2(name.contains("GoldenEye"), qPrintable(name));
    QCOMPARE(window.windowTitle(), "N64 Reader - " + name);

    // With the reader unplugged, Info finds no cartridge and the title goes back to the bare
    // program name.
    reader.model->unplug();
    window.mainTab()->push_info();
    QVERIFY(conversationOver(*window.mainTab()));
    QCOMPARE(window.windowTitle(), QStringLiteral("N64 Reader"));
}

void TestTabDialog::menuBar()
{
    DialogScript script;
    ShownWindow shown(script);
    // Only direct children are taken, so submenus are not counted as menus; findChildren lists
    // them in creation order.
    const QList<QMenu *> menus = shown.window.menuBar()->findChildren<QMenu *>(
        QString(), Qt::FindDirectChildrenOnly);
    QStringList titles;
    for (const QMenu *menu : menus)
        titles << menu->title().remove('&');
    QCOMPARE(titles, (QStringList{"File", "Help"}));
    QCOMPARE(menuEntries(menus[0]), (QStringList{"Save log...", "Open backups folder",
                                                  "Choose reader folder...", "Add DAT file...",
                                                  "DAT files...", "Quit [Ctrl+Q]"}));
    QCOMPARE(menuEntries(menus[1]), (QStringList{"Manual [F1]", "About"}));
    // Building and listing the menus asks nothing.
    QVERIFY(script.confirmations.isEmpty());
}

void TestTabDialog::escapeWhenIdleAsks_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("Quit") << true;
    QTest::newRow("Cancel") << false;
}

// A stray Escape does not end the program: it asks first.
void TestTabDialog::escapeWhenIdleAsks()
{
    QFETCH(bool, quit);
    DialogScript script;
    script.confirm = quit;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(640, 480);
    // The window is a QDialog; quitting emits rejected exactly once, while keeping it open emits
    // nothing.
    QSignalSpy rejected(&window, &QDialog::rejected);
    QTest::keyClick(&window, Qt::Key_Escape);

    QCOMPARE(script.confirmations.size(), 1);
    QCOMPARE(script.confirmations[0].text, QStringLiteral("Quit N64 Reader?"));
    QCOMPARE(script.confirmations[0].verbs, QStringList{"Quit"});
    // The preselected answer keeps the program running, so pressing Enter on the question does not
    // quit.
    QCOMPARE(script.confirmations[0].preselected, kKeep);
    QCOMPARE(window.isVisible(), !quit);
    QCOMPARE(rejected.size(), quit ? 1 : 0);
    if (!quit) {
        QVERIFY(window.close());
        return;
    }
    // Quitting this way keeps the window's size as well.
    const QSettings settings(folders_->config() + "/n64-reader.conf", QSettings::IniFormat);
    TabDialog again;
    QVERIFY(again.restoreGeometry(settings.value("window/geometry").toByteArray()));
    QCOMPARE(again.size(), QSize(640, 480));
}

void TestTabDialog::closeAndQuitWhenIdle_data()
{
    QTest::addColumn<bool>("quitKey");
    QTest::newRow("close button") << false;
    QTest::newRow("Ctrl+Q") << true;
}

// Closing the window, or Quit, ends the program while it is idle without a question.
void TestTabDialog::closeAndQuitWhenIdle()
{
    QFETCH(bool, quitKey);
    DialogScript script;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    // The window is made active so that the key click reaches its shortcut.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy rejected(&window, &QDialog::rejected);
    if (quitKey)
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    else
        QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(rejected.size(), 1);
    QVERIFY(script.confirmations.isEmpty());
}

void TestTabDialog::escapeDuringAnOperation()
{
    SlowReader slow;
    QTemporaryDir dir;
    DialogScript script;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    startOperation(window, DumpRom, dir.filePath("cart.z64"), dir.path());

    // While an operation runs, Escape asks nothing and only prints a line; the worker and the
    // closed panel are unaffected.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    QVERIFY(script.confirmations.isEmpty());
    QCOMPARE(lastLine(window.mainTab()->console()),
             QStringLiteral("An operation is running: press Cancel to stop it."));
    QVERIFY(window.mainTab()->worker()->isRunning());
    QVERIFY(!window.mainTab()->settings()->isEnabled());

    // Stopping and waiting lets the run end before the window is destroyed, and shows the panel is
    // enabled again afterwards.
    window.mainTab()->stopOperation();
    QTRY_VERIFY_WITH_TIMEOUT(!window.mainTab()->operationRunning(), 30000);
    QVERIFY(window.mainTab()->settings()->isEnabled());
}

void TestTabDialog::closeDuringAReadAsks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("keepVerb");
    // The question and the keep answer depend on the mode: a dump and a save read are named
    // differently.
    QTest::newRow("dump, stop and quit")
        << int(DumpRom) << true << "Dumping the ROM: 30% done. Stop the dump and quit?"
        << "Keep Dumping";
    QTest::newRow("dump, keep dumping")
        << int(DumpRom) << false << "Dumping the ROM: 30% done. Stop the dump and quit?"
        << "Keep Dumping";
    QTest::newRow("save read, keep reading")
        << int(ReadSave) << false << "Reading the save: 30% done. Stop reading and quit?"
        << "Keep Reading";
}

// The question names the operation and how far it got, and its answers say what they do.
void TestTabDialog::closeDuringAReadAsks()
{
    QFETCH(int, mode);
    QFETCH(bool, stop);
    QFETCH(QString, question);
    QFETCH(QString, keepVerb);
    SlowReader slow;
    QTemporaryDir dir;
    DialogScript script;
    script.confirm = stop;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString file = dir.filePath(mode == DumpRom ? "cart.z64" : "cart.sav");
    startOperation(window, OperationMode(mode), file, dir.path());
    // As the worker reports it; nothing else reaches the bar before the question.
    window.mainTab()->setProgress(3, 10);

    // close succeeds only when the scripted answer is to stop; keeping the operation leaves the
    // window open.
    QCOMPARE(window.close(), stop);

    QCOMPARE(script.confirmations.size(), 1);
    const Question &asked = script.confirmations[0];
    QCOMPARE(asked.text, question);
    QCOMPARE(asked.details, "No file is written; an earlier file of that name is kept.");
    QCOMPARE(asked.verbs, QStringList{"Stop and Quit"});
    QCOMPARE(asked.keepVerb, keepVerb);
    QCOMPARE(asked.preselected, kKeep);
    QCOMPARE(window.isVisible(), !stop);
    QCOMPARE(window.mainTab()->worker()->isRunning(), !stop);
    if (stop) {
        // A stopped read ends as Cancelled and writes no file at all.
        QVERIFY(window.mainTab()->worker()->lastOutcome().result
                == OperationOutcome::Result::Cancelled);
        QVERIFY(!QFileInfo::exists(file));
    } else {
        // The kept run is stopped here so the worker does not outlive the test.
        window.mainTab()->stopOperation();
    }
}

// A save write is never cut off: closing waits for it and the window closes once it is done.
void TestTabDialog::closeDuringASaveWriteWaits()
{
    SlowReader slow;
    QTemporaryDir dir;
    // The pattern i * 7 + 3, truncated to a byte, makes a save that differs from SlowReader's 0x11
    // fill, so the final comparison proves the write happened.
    QByteArray save(32768, 0);
    for (int i = 0; i < save.size(); ++i)
        save[i] = char(i * 7 + 3);
    QFile file(dir.filePath("mine.sav"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(save) == save.size());
    file.close();

    DialogScript script;
    ShownWindow shown(script);
    TabDialog &window = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    startOperation(window, WriteSave, file.fileName(), dir.filePath("backups"));

    // Each close during a save write is refused; the explanation is printed only on the first
    // request.
    QVERIFY(!window.close());
    QVERIFY(!window.close());   // asked twice, said once
    QVERIFY(window.isVisible());
    QVERIFY(script.confirmations.isEmpty());
    const QStringList lines = paragraphs(window.mainTab()->console());
    QCOMPARE(lines.filter("The save write finishes first").size(), 1);
    QCOMPARE(lines.constLast(),
             QStringLiteral("The save write finishes first; the window closes when it is done."));

    // Once the write has ended, the window closes by itself; 60 seconds covers the throttled
    // transfer.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
    QVERIFY(window.mainTab()->worker()->lastOutcome().succeeded());
    const std::vector<uint8_t> sram = slow.model->sram();
    // The cartridge's save equals the file written, byte for byte.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sram.data()), int(sram.size())), save);
}

// SIGTERM, SIGHUP and SIGINT reach the window through the same watch as the tool's.
void TestTabDialog::signalWhileIdleClosesTheWindow()
{
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // OperationInterrupts hands each caught signal to endOnSignal; active() reports that its watch
    // is installed.
    const OperationInterrupts interrupts([&window](int signo) { window.endOnSignal(signo); });
    QVERIFY(interrupts.active());

    std::raise(SIGHUP);

    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    // 129 is 128 plus SIGHUP's number, the usual exit status for a process ended by that signal.
    QCOMPARE(window.signalExitCode(), 129);
    QCOMPARE(lastLine(window.mainTab()->console()), QStringLiteral("SIGHUP: the window closes."));
}

void TestTabDialog::signalDuringAReadStopsItWithoutAQuestion()
{
    SlowReader slow;
    QTemporaryDir dir;
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int questions = 0;
    WindowDialogs dialogs;
    // The comma operator counts the question and still returns 0, which would agree to anything;
    // the check below expects no question at all.
    dialogs.ask = [&questions](QWidget *, const Question &) { return ++questions, 0; };
    window.setDialogs(dialogs);
    const OperationInterrupts interrupts([&window](int signo) { window.endOnSignal(signo); });
    startOperation(window, DumpRom, dir.filePath("cart.z64"), dir.path());

    std::raise(SIGTERM);

    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    QCOMPARE(questions, 0);
    // 143 is 128 plus SIGTERM's number.
    QCOMPARE(window.signalExitCode(), 143);
    QVERIFY(window.mainTab()->worker()->lastOutcome().result == OperationOutcome::Result::Cancelled);
    QVERIFY(!QFileInfo::exists(dir.filePath("cart.z64")));
}

void TestTabDialog::signalDuringASaveWrite_data()
{
    QTest::addColumn<bool>("begun");
    QTest::newRow("during the backup read") << false;
    QTest::newRow("once the write has begun") << true;
}

// A write that has begun changing the cartridge finishes (here, its read-back runs to its end),
// the log keeps the result and the backup, then the window closes; a write still reading the
// backup stops before it changes anything.
void TestTabDialog::signalDuringASaveWrite()
{
    QFETCH(bool, begun);
    SlowReader slow;
    // A copy of the save as it was, compared with the save afterwards in the row where the write
    // never begins.
    const std::vector<uint8_t> before = slow.model->sram();
    QTemporaryDir dir;
    QByteArray save(32768, 0);
    for (int i = 0; i < save.size(); ++i)
        save[i] = char(i * 5 + 1);
    QFile file(dir.filePath("mine.sav"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(save) == save.size());
    file.close();

    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const OperationInterrupts interrupts([&window](int signo) { window.endOnSignal(signo); });
    FamicomThread *worker = window.mainTab()->worker();
    // Verification is on, so after the write a read-back runs to its end before the outcome is
    // reported.
    startOperation(window, WriteSave, file.fileName(), dir.filePath("backups"), true);
    // The begun row waits until the worker reports the cartridge being changed; the other waits
    // until more than 2 KiB of the backup read has been delivered, so the signal arrives during
    // that read.
    if (begun)
        QTRY_VERIFY_WITH_TIMEOUT(worker->saveWriteBegun(), 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(slow.model->dump_bytes_delivered() > 2 * 1024, 30000);

    std::raise(SIGTERM);
    // The joined paragraphs are searched, because the signal's line need not be the last one by
    // the time it appears.
    QTRY_VERIFY_WITH_TIMEOUT(paragraphs(window.mainTab()->console()).join('\n').contains("SIGTERM: the save write"), 30000);
    // After the signal's line the window is either still open or its worker has already ended;
    // nothing in between is checked.
    QVERIFY(window.isVisible() || !worker->isRunning());

    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
    QCOMPARE(window.signalExitCode(), 143);
    const OperationOutcome &outcome = worker->lastOutcome();
    const QStringList lines = paragraphs(window.mainTab()->console());
    const std::vector<uint8_t> sram = slow.model->sram();
    if (begun) {
        QVERIFY(lines.contains("SIGTERM: the save write has begun and finishes first; then the "
                               "window closes."));
        QVERIFY(outcome.succeeded());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sram.data()), int(sram.size())), save);
        // The last line names the backup file that the outcome reports.
        QCOMPARE(lines.constLast(), "The save write succeeded. The backup of the save as it was: "
                                        + outcome.backupFile);
    } else {
        QVERIFY(lines.contains("SIGTERM: the save write stops before it changes the cartridge; "
                               "then the window closes."));
        // Stopped during the backup read, the save write never begins and the cartridge's save is
        // exactly as before.
        QVERIFY(!outcome.saveWriteBegun);
        QCOMPARE(sram, before);
        QVERIFY(lines.constLast().startsWith("The save write stopped before it changed the "
                                             "cartridge."));
    }
}

void TestTabDialog::verifyBoxCheckedInAFreshProfile()
{
    // A new UserFolders gives a profile with no configuration, in which the verify box starts
    // checked.
    folders_ = std::make_unique<UserFolders>();
    TabDialog window;
    QVERIFY(window.mainTab()->settings()->getCheckType());
}

void TestTabDialog::geometryAndVerifyBoxRemembered()
{
    const QSize size(700, 500);
    DialogScript script;
    {
        ShownWindow shown(script);
        TabDialog &window = shown.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), size, 30000);
        // Unchecked before closing, so the close saves it along with the new size.
        window.mainTab()->settings()->setVerify(false);
        QVERIFY(window.close());
    }
    QVERIFY(QFileInfo::exists(folders_->config() + "/n64-reader.conf"));
    ShownWindow shown(script);
    TabDialog &again = shown.window;
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), size);
    QVERIFY(!again.mainTab()->settings()->getCheckType());
    // The box is checked again before closing, so the profile that later tests share keeps a
    // checked verify box.
    again.mainTab()->settings()->setVerify(true);
    again.close();
}

void TestTabDialog::saveLogFromTheMenu()
{
    QTemporaryDir dir;
    DialogScript script;
    script.file = dir.filePath("session.log");
    ShownWindow shown(script);
    shown.window.mainTab()->info(QStringLiteral("a line to keep"));
    menuAction(shown.window, "Save log...")->trigger();
    // The save dialog starts in default_dialog_folder, and it is the only dialog opened.
    QCOMPARE(script.startFolders, QStringList{default_dialog_folder()});
    QVERIFY(fileLines(script.file).contains(QStringLiteral("a line to keep")));
}

// "Add DAT file..." adds what the user chooses and says so; a file that is no N64 DAT is
// refused with nothing changed; "DAT files..." lists them without blocking the window, and
// removes them.
void TestTabDialog::datFilesFromTheMenu()
{
    QTemporaryDir data;
    // Redirects XDG_DATA_HOME so the DAT folder lives in a temporary directory; the old value is
    // put back at the end.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // An N64 DAT of three games, and a file that is not an N64 DAT, to be refused.
    QVERIFY(dattest::writeFile(data.filePath("n64.xml"), dattest::xmlDat("N64", "2026", 3)));
    QVERIFY(dattest::writeFile(data.filePath("snes.dat"), dattest::foreignDat()));
    DialogScript script;
    ShownWindow shown(script);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));

    // An empty scripted file cancels the dialog; the DAT folder is not even created.
    script.file = QString();
    menuAction(shown.window, "Add DAT file...")->trigger();
    QCOMPARE(script.startFolders.size(), 1);
    QVERIFY(!QFileInfo::exists(dat_dir()));

    script.file = data.filePath("n64.xml");
    menuAction(shown.window, "Add DAT file...")->trigger();
    QVERIFY(lastLine(shown.window.mainTab()->console()).startsWith("Added 'N64' version 2026: 3 games."));
    // A snapshot of the DAT folder, which the refused foreign file must leave identical.
    const QStringList added = dattest::folderState(dat_dir());
    script.file = data.filePath("snes.dat");
    menuAction(shown.window, "Add DAT file...")->trigger();
    QVERIFY2(lastLine(shown.window.mainTab()->console()).contains("was not added"),
             qPrintable(lastLine(shown.window.mainTab()->console())));
    QCOMPARE(dattest::folderState(dat_dir()), added);

    menuAction(shown.window, "DAT files...")->trigger();
    // A QPointer, so the test can see the list being deleted after it is rejected.
    QPointer<DatFilesDialog> list = shown.window.findChild<DatFilesDialog *>();
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 30000);
    QCOMPARE(list->list()->topLevelItemCount(), 1);
    // A second request shows the same list.
    menuAction(shown.window, "DAT files...")->trigger();
    // Still one list dialog after the second request.
    QCOMPARE(shown.window.findChildren<DatFilesDialog *>().size(), 1);
    list->list()->setCurrentItem(list->list()->topLevelItem(0));
    list->removeButton()->click();
    QCOMPARE(list->list()->topLevelItemCount(), 0);
    QVERIFY(DatStore(dat_dir()).read().dats.isEmpty());
    // Rejecting the list deletes it later, hence the timed wait until the pointer clears; the
    // window stays open throughout.
    list->reject();
    QTRY_VERIFY_WITH_TIMEOUT(list.isNull(), 30000);
    QVERIFY(shown.window.isVisible());
    qputenv("XDG_DATA_HOME", savedData);
}

void TestTabDialog::openBackupsFolder()
{
    QTemporaryDir data;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    DesktopRecorder desktop;
    DialogScript script;
    ShownWindow shown(script);
    menuAction(shown.window, "Open backups folder")->trigger();
    // Created when missing, so that there is something to open.
    QCOMPARE(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(backup_dir())});
    // backup_dir() must exist after the action and lie under the redirected data folder.
    QVERIFY(QFileInfo(backup_dir()).isDir());
    QVERIFY(backup_dir().startsWith(data.path()));
    qputenv("XDG_DATA_HOME", savedData);
}

// A reader on a volume the search does not find by itself: once its folder is chosen, Info
// finds it, and the choice is kept for the next run and for n64-reader.
void TestTabDialog::chooseReaderFolder()
{
    enginetest::VirtualReader reader;
    const std::string elsewhere = "/virtual/elsewhere";
    // The volume is added at a path that the volume search does not cover, since
    // N64_READER_VOLUMES points at a folder that does not exist.
    reader.platform.add_volume({elsewhere, sim::kDefaultLabel, false,
                                std::make_shared<sim::ReaderModel>(enginetest::makeRom(1 << 20))});
    DialogScript script;
    ShownWindow shown(script);
    MainTab *page = shown.window.mainTab();
    page->push_info();
    QVERIFY(conversationOver(*page));
    QVERIFY(paragraphs(page->console()).contains("Can not found dump device."));

    // Cancelled: nothing changes.
    menuAction(shown.window, "Choose reader folder...")->trigger();
    // The scripted folder is still empty, so the dialog counts as cancelled and no folder is kept.
    QCOMPARE(chosen_reader_folder(), QString());

    script.folder = QString::fromStdString(elsewhere);
    // The number of lines before the choice, so that exactly the two lines it prints can be
    // compared.
    const int before = paragraphs(page->console()).size();
    menuAction(shown.window, "Choose reader folder...")->trigger();
    QCOMPARE(chosen_reader_folder(), script.folder);
    QCOMPARE(paragraphs(page->console()).mid(before),
             (QStringList{"The reader is now looked for in /virtual/elsewhere, after the folders "
                          "N64_READER_VOLUMES names and before the removable volumes.",
                          "No reader is there now (no K-DRIVER.DMP file); the folder is kept for "
                          "when it is."}));
    page->push_info();
    QVERIFY(conversationOver(*page));
    QVERIFY(paragraphs(page->console()).contains("--Device information--"));

    // The next dialog starts in the folder chosen.
    script.folder.clear();
    menuAction(shown.window, "Choose reader folder...")->trigger();
    // Every folder dialog records its start folder: the cancelled one, the choice, and this last
    // one make three.
    QCOMPARE(script.startFolders.size(), 3);
    // Clears the kept folder so later tests and runs search as before; the call reports whether it
    // succeeded.
    QVERIFY(set_chosen_reader_folder(QString()));
}

void TestTabDialog::manualOpensTheReadme()
{
    DesktopRecorder desktop;
    DialogScript script;
    ShownWindow shown(script);
    QApplication::setActiveWindow(&shown.window);
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    // F1 opens the manual through QDesktopServices, so the recorder catches exactly one local file
    // URL.
    QTest::keyClick(&shown.window, Qt::Key_F1);
    QCOMPARE(desktop.urls.size(), 1);
    const QString readme = desktop.urls[0].toLocalFile();
    QVERIFY2(readme.endsWith("/share/doc/n64-reader/README.md"), qPrintable(readme));
    QVERIFY(QFileInfo(readme).isFile());
}

void TestTabDialog::aboutFromTheMenu()
{
    DialogScript script;
    ShownWindow shown(script);
    menuAction(shown.window, "About")->trigger();
    QVERIFY(qobject_cast<TabAbout *>(shown.window.tabs()->currentWidget()));
}

void TestTabDialog::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer");   // "manual", "version" or "" for the window
    QTest::newRow("--help") << QStringList{"--help"} << "manual";
    QTest::newRow("-h among the toolkit's options")
        << QStringList{"-platform", "offscreen", "-h"} << "manual";
    QTest::newRow("--version") << QStringList{"--version"} << "version";
    QTest::newRow("the toolkit's options") << QStringList{"-style", "fusion"} << "";
    QTest::newRow("a file name") << QStringList{"game.z64"} << "";
    QTest::newRow("after --") << QStringList{"--", "--help"} << "";
}

// --help and --version are answered without a window; any other argument leaves the window.
void TestTabDialog::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    // The program name comes first, as in a real argv. The byte arrays are kept in their own
    // vector and the pointers are taken only once it is complete, so they stay valid for the call.
    std::vector<QByteArray> bytes{QByteArray("n64-client")};
    for (const QString &argument : arguments)
        bytes.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &argument : bytes)
        argv.push_back(argument.constData());
    // No value means the window should be shown; otherwise the value is the text to print.
    const std::optional<std::string> printed =
        client_command_line_answer(int(argv.size()), argv.data());
    if (answer.isEmpty()) {
        QVERIFY(!printed);
    } else if (answer == "version") {
        QCOMPARE(QString::fromStdString(*printed), "n64-client (N64 Reader) " N64_READER_VERSION "\n");
    } else {
        const QString text = QString::fromStdString(*printed);
        QVERIFY(text.startsWith("NAME\n       n64-client - "));
        for (const char *part : {"SYNOPSIS", "MENUS AND KEYS", "Choose reader folder...", "SEE ALSO"})
            QVERIFY2(text.contains(part), part);
    }
}

void TestTabDialog::startupMovesOldBackups()
{
    QTemporaryDir data;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // A backup in an older data folder layout, which the startup tasks move into
    // n64-reader/backups.
    const QString old = data.path() + "/Dummy Project/Dummy name/backups";
    QVERIFY(QDir().mkpath(old));
    QFile backup(old + "/2020-01-01 - Game.sav");
    QVERIFY(backup.open(QIODevice::WriteOnly) && backup.write("save") == 4);
    backup.close();

    TabDialog window;
    const int before = paragraphs(window.mainTab()->console()).size();
    // The move prints exactly one line, naming the count and the old folder.
    runStartupTasks(window);
    const QStringList added = paragraphs(window.mainTab()->console()).mid(before);
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().startsWith("Moved 1 save backup(s) from " + old), qPrintable(added.first()));
    QVERIFY(QFileInfo::exists(data.path() + "/n64-reader/backups/2020-01-01 - Game.sav"));

    // Nothing to move: nothing said.
    runStartupTasks(window);
    QCOMPARE(paragraphs(window.mainTab()->console()).mid(before).size(), 1);
    // A variable that was unset before is unset again rather than set to an empty value.
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
}

void TestTabDialog::updatePageAtStart()
{
    FirmwareUpdateTab page;
    QCOMPARE(paragraphs(page.console()), kUpdateHints);
    auto *bar = page.findChild<QProgressBar *>();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
    auto *button = page.findChild<QPushButton *>();
    QCOMPARE(button->text(), QStringLiteral("Update Firmware"));
    QVERIFY(button->isEnabled());
    QVERIFY(button->toolTip().isEmpty());

    // The button sits above the console, the progress bar below it.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(button->geometry().bottom() < page.console()->geometry().top());
    QVERIFY(page.console()->geometry().bottom() < bar->geometry().top());
}

void TestTabDialog::updateClickAddsOneLine()
{
    TabDialog window;
    auto *update = qobject_cast<FirmwareUpdateTab *>(window.tabs()->widget(1));
    auto *main = qobject_cast<MainTab *>(window.tabs()->widget(0));
    const QStringList mainBefore = paragraphs(main->console());
    auto *button = update->findChild<QPushButton *>();
    auto *bar = update->findChild<QProgressBar *>();

    QStringList expected = kUpdateHints;
    // Each of three clicks adds one line to the update console and nothing to the main page's. The
    // button stays enabled, the bar stays at 0 of 1, and no rule is drawn.
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(button, Qt::LeftButton);
        expected << QStringLiteral("Not enabled in this client");
        QCOMPARE(paragraphs(update->console()), expected);
        QVERIFY(button->isEnabled());
        QCOMPARE(bar->maximum(), 1);
        QCOMPARE(bar->value(), 0);
    }
    QCOMPARE(ruleCount(update->console()), 0);
    QCOMPARE(paragraphs(main->console()), mainBefore);
}

void TestTabDialog::updatePageSinks()
{
    FirmwareUpdateTab page;
    auto *button = page.findChild<QPushButton *>();
    auto *bar = page.findChild<QProgressBar *>();

    // The update page takes the same sink calls as the main page: a 0 maximum gives a busy range,
    // and 2 of 4 is shown as given.
    page.setEnabledButtons(false);
    QVERIFY(!button->isEnabled());
    page.setProgress(5, 0);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(bar->minimum(), 0);
    page.setProgress(2, 4);
    QCOMPARE(bar->value(), 2);

    // 0 prints the failure line and 1 the success line, while 7 adds only separators. That gives
    // three rules, after which the button is enabled and the bar is back to 0 of 1.
    page.print_error(0);
    page.print_error(1);
    page.print_error(7);
    QCOMPARE(paragraphs(page.console()),
             kUpdateHints + QStringList{">Operation failure."} + separatorParagraphs()
                 + QStringList{">Success!"} + separatorParagraphs() + separatorParagraphs());
    QCOMPARE(ruleCount(page.console()), 3);
    QVERIFY(button->isEnabled());
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
}

QTEST_MAIN(TestTabDialog)
#include "tab_dialog_test.moc"
