#include <QGroupBox>
#include <QTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QtTest>

#include "app/console.h"
#include "app/firmware_update_tab.h"
#include "app/main_tab.h"
#include "app/tab_about.h"
#include "app/tab_dialog.h"
#include "cartridge/settings.h"
#include "console_text.h"
#include "engine/famicom_thread.h"
#include "frontend/operation_interrupts.h"
#include "frontend/session_log.h"
#include "tests/support/virtual_reader_fixture.h"
#include "user_folders.h"

#include <csignal>

namespace {

const QStringList kUpdateHints{"First turn off anti-virus software.",
                               "Next press \"Update Firmware\" to update firmware.", "", ""};

// A reader slow enough that an operation is still running when the test acts on the window.
struct SlowReader : enginetest::VirtualReader {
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
    void aboutPage();
    void aboutHasNoLinks();
    void aboutNamesTheLogFile();
    void escapeAndCloseWhenIdle_data();
    void escapeAndCloseWhenIdle();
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
    void startupMovesOldBackups();
    void updatePageAtStart();
    void updateClickAddsOneLine();
    void updatePageSinks();

private:
    std::unique_ptr<UserFolders> folders_;
};

void TestTabDialog::applicationSetUp()
{
    qputenv("N64_READER_VOLUMES", QByteArray("/nonexistent-n64-reader"));
    folders_ = std::make_unique<UserFolders>();
    configureApplication();
    QCOMPARE(QApplication::style()->objectName().toLower(), QStringLiteral("fusion"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Dummy Project"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Dummy name"));
}

void TestTabDialog::windowAtStart()
{
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(),
             QStringLiteral("N64 Driver 3.0 build - ") + QLatin1String(__DATE__));
    QVERIFY(QRegularExpression(QStringLiteral(" - [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$"))
                .match(window.windowTitle())
                .hasMatch());

    QCOMPARE(window.windowType(), Qt::Window);
    const Qt::WindowFlags flags = window.windowFlags();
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
    window.resize(window.size() + QSize(200, 150));
    QTRY_COMPARE(tabs->size(), tabsBefore + QSize(200, 150));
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
    QVERIFY2(QRegularExpression(QStringLiteral("^N64 Reader [0-9]+\\.[0-9]+")).match(texts.value(0)).hasMatch(),
             qPrintable(texts.value(0)));
    QVERIFY(texts.contains(QStringLiteral("Licence: GPL-3.0-or-later")));
    QVERIFY(texts.filter(QStringLiteral("cartridge")).size() >= 1);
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

void TestTabDialog::escapeAndCloseWhenIdle_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close") << false;
}

void TestTabDialog::escapeAndCloseWhenIdle()
{
    QFETCH(bool, escape);
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy rejected(&window, &QDialog::rejected);
    if (escape)
        QTest::keyClick(&window, Qt::Key_Escape);
    else
        QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(rejected.size(), 1);
}

void TestTabDialog::escapeDuringAnOperation()
{
    SlowReader slow;
    QTemporaryDir dir;
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    startOperation(window, DumpRom, dir.filePath("cart.z64"), dir.path());

    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    QCOMPARE(lastLine(window.mainTab()->console()),
             QStringLiteral("An operation is running: press Cancel to stop it."));
    QVERIFY(window.mainTab()->worker()->isRunning());
    QVERIFY(!window.mainTab()->settings()->isEnabled());

    window.mainTab()->stopOperation();
    QTRY_VERIFY(!window.mainTab()->operationRunning());
    QVERIFY(window.mainTab()->settings()->isEnabled());
}

void TestTabDialog::closeDuringAReadAsks_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop and quit") << true;
    QTest::newRow("keep running") << false;
}

void TestTabDialog::closeDuringAReadAsks()
{
    QFETCH(bool, stop);
    SlowReader slow;
    QTemporaryDir dir;
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    startOperation(window, DumpRom, dir.filePath("cart.z64"), dir.path());

    QString asked;
    window.mainTab()->setQuestionAnswerer([&](const Question &question) {
        asked = question.text;
        return stop ? 0 : -1;
    });
    QCOMPARE(window.close(), stop);

    QCOMPARE(asked, QStringLiteral("An operation is running. Stop it and quit?"));
    QCOMPARE(window.isVisible(), !stop);
    QCOMPARE(window.mainTab()->worker()->isRunning(), !stop);
    if (stop) {
        QVERIFY(window.mainTab()->worker()->lastOutcome().result
                == OperationOutcome::Result::Cancelled);
        QVERIFY(!QFileInfo::exists(dir.filePath("cart.z64")));
    } else {
        window.mainTab()->stopOperation();
    }
}

// A save write is never cut off: closing waits for it and the window closes once it is done.
void TestTabDialog::closeDuringASaveWriteWaits()
{
    SlowReader slow;
    QTemporaryDir dir;
    QByteArray save(32768, 0);
    for (int i = 0; i < save.size(); ++i)
        save[i] = char(i * 7 + 3);
    QFile file(dir.filePath("mine.sav"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(save) == save.size());
    file.close();

    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    startOperation(window, WriteSave, file.fileName(), dir.filePath("backups"));

    QVERIFY(!window.close());
    QVERIFY(!window.close());   // asked twice, said once
    QVERIFY(window.isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    const QStringList lines = paragraphs(window.mainTab()->console());
    QCOMPARE(lines.filter("The save write finishes first").size(), 1);
    QCOMPARE(lines.constLast(),
             QStringLiteral("The save write finishes first; the window closes when it is done."));

    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
    QVERIFY(window.mainTab()->worker()->lastOutcome().succeeded());
    const std::vector<uint8_t> sram = slow.model->sram();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sram.data()), int(sram.size())), save);
}

// SIGTERM, SIGHUP and SIGINT reach the window through the same watch as the tool's.
void TestTabDialog::signalWhileIdleClosesTheWindow()
{
    TabDialog window;
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const OperationInterrupts interrupts([&window](int signo) { window.endOnSignal(signo); });
    QVERIFY(interrupts.active());

    std::raise(SIGHUP);

    QTRY_VERIFY(!window.isVisible());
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
    window.mainTab()->setQuestionAnswerer([&questions](const Question &) { return ++questions, 0; });
    const OperationInterrupts interrupts([&window](int signo) { window.endOnSignal(signo); });
    startOperation(window, DumpRom, dir.filePath("cart.z64"), dir.path());

    std::raise(SIGTERM);

    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(questions, 0);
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
    startOperation(window, WriteSave, file.fileName(), dir.filePath("backups"), true);
    if (begun)
        QTRY_VERIFY_WITH_TIMEOUT(worker->saveWriteBegun(), 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(slow.model->dump_bytes_delivered() > 2 * 1024, 30000);

    std::raise(SIGTERM);
    QTRY_VERIFY(paragraphs(window.mainTab()->console()).join('\n').contains("SIGTERM: the save write"));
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
        QCOMPARE(lines.constLast(), "The save write succeeded. The backup of the save as it was: "
                                        + outcome.backupFile);
    } else {
        QVERIFY(lines.contains("SIGTERM: the save write stops before it changes the cartridge; "
                               "then the window closes."));
        QVERIFY(!outcome.saveWriteBegun);
        QCOMPARE(sram, before);
        QVERIFY(lines.constLast().startsWith("The save write stopped before it changed the "
                                             "cartridge."));
    }
}

void TestTabDialog::verifyBoxCheckedInAFreshProfile()
{
    folders_ = std::make_unique<UserFolders>();
    TabDialog window;
    QVERIFY(window.mainTab()->settings()->getCheckType());
}

void TestTabDialog::geometryAndVerifyBoxRemembered()
{
    const QSize size(1000, 700);
    {
        TabDialog window;
        showMainWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        window.mainTab()->settings()->setVerify(false);
        QVERIFY(window.close());
    }
    QVERIFY(QFileInfo::exists(folders_->config() + "/n64-reader.conf"));
    TabDialog again;
    showMainWindow(again);
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), size);
    QVERIFY(!again.mainTab()->settings()->getCheckType());
    again.mainTab()->settings()->setVerify(true);
    again.close();
}

void TestTabDialog::startupMovesOldBackups()
{
    QTemporaryDir data;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString old = data.path() + "/Dummy Project/Dummy name/backups";
    QVERIFY(QDir().mkpath(old));
    QFile backup(old + "/2020-01-01 - Game.sav");
    QVERIFY(backup.open(QIODevice::WriteOnly) && backup.write("save") == 4);
    backup.close();

    TabDialog window;
    const int before = paragraphs(window.mainTab()->console()).size();
    runStartupTasks(window);
    const QStringList added = paragraphs(window.mainTab()->console()).mid(before);
    QCOMPARE(added.size(), 1);
    QVERIFY2(added.first().startsWith("Moved 1 save backup(s) from " + old), qPrintable(added.first()));
    QVERIFY(QFileInfo::exists(data.path() + "/n64-reader/backups/2020-01-01 - Game.sav"));

    // Nothing to move: nothing said.
    runStartupTasks(window);
    QCOMPARE(paragraphs(window.mainTab()->console()).mid(before).size(), 1);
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

    page.setEnabledButtons(false);
    QVERIFY(!button->isEnabled());
    page.setProgress(5, 0);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(bar->minimum(), 0);
    page.setProgress(2, 4);
    QCOMPARE(bar->value(), 2);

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
