/*
 * Checks the main page on its own, with no reader attached. It covers the page's state at start
 * (console lines, tooltips, an empty bar, enabled buttons), where its widgets sit, how setProgress
 * and print_error change the bar, console and buttons, and that Cancel reaches the worker's
 * counter. It also checks that reports the worker emits from another thread arrive queued and in
 * order. Finally it checks that destroying the page mid-run asks the worker to stop and waits for
 * it before the widgets go.
 */
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <thread>

#include "app/console.h"
#include "app/main_tab.h"
#include "cartridge/settings.h"
#include "console_text.h"
#include "engine/famicom_thread.h"
#include "user_folders.h"

namespace {

// The buttons that buttonsAre expects to share one state; Cancel is checked apart from them
// because it is always in the opposite state.
const QStringList kOperationButtons{"Info", "Dump", "FLASH", "Read RAM", "Write RAM"};

// A new page's console, paragraph by paragraph; the three empty strings are empty paragraphs after
// the two text lines.
const QStringList kStartupLines{"Karvo Driver Series for N64 3.0 started.",
                                "Not all functions support all dumper device.", "", "", ""};

// Returns nullptr when no button has that caption; only startupState checks for that, every other
// caller dereferences the result directly.
QPushButton *button(const QWidget &page, const QString &caption)
{
    for (QPushButton *candidate : page.findChildren<QPushButton *>())
        if (candidate->text() == caption)
            return candidate;
    return nullptr;
}

// True when the five operation buttons are `enabled` and Cancel is the opposite.
bool buttonsAre(const MainTab &page, bool enabled)
{
    for (const QString &caption : kOperationButtons)
        if (button(page, caption)->isEnabled() != enabled)
            return false;
    return button(page, QStringLiteral("Cancel"))->isEnabled() == !enabled;
}

// The idle bar: a range of 0 to 1 at value 0, which differs from a 0 to 0 range whose maximum
// equals its minimum.
bool progressIsEmpty(const QProgressBar *bar)
{
    return bar->minimum() == 0 && bar->maximum() == 1 && bar->value() == 0;
}

} // namespace

class TestMainTab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startupState();
    void layout();
    void setProgress_data();
    void setProgress();
    void printError_data();
    void printError();
    void buttonStateRoundTrip();
    void cancelReachesWorker();
    void workerReportsReachSinks();
    void closeDuringRunStopsWorker();

private:
    std::unique_ptr<UserFolders> folders_;
};

// Pointing the volume search at a folder that does not exist leaves every run started here with no
// reader.
void TestMainTab::initTestCase()
{
    // No reader: a run started by these tests ends at once.
    qputenv("N64_READER_VOLUMES", QByteArray("/nonexistent-n64-reader"));
    folders_ = std::make_unique<UserFolders>();
}

void TestMainTab::startupState()
{
    MainTab page;
    // No operation has ended yet, so print_error has drawn no separator rule.
    QCOMPARE(paragraphs(page.console()), kStartupLines);
    QCOMPARE(ruleCount(page.console()), 0);
    QVERIFY(progressIsEmpty(page.findChild<QProgressBar *>()));
    QVERIFY(buttonsAre(page, true));

    // Cancel is listed so that the loop also proves it exists and has an empty tooltip.
    const QList<QPair<QString, QString>> tips{
        {"Info", "Show cartridge information!"},
        {"Dump", "Dump ROM from cartridge!"},
        {"Read RAM", "Read SRAM from cartridge!"},
        {"FLASH", "Flash ROM to a writeable cartridge!"},
        {"Write RAM", "Write SRAM to cartridge!"},
        {"Cancel", ""},
    };
    for (const auto &[caption, tip] : tips) {
        QVERIFY2(button(page, caption), qPrintable(caption));
        QCOMPARE(button(page, caption)->toolTip(), tip);
    }
    QVERIFY(page.settings());
    QCOMPARE(page.settings()->parent(), &page);
    QVERIFY(!page.worker()->isRunning());
}

void TestMainTab::layout()
{
    MainTab page;
    page.show();
    // Geometries are only laid out once the page is shown and exposed; before that the comparisons
    // would use default rectangles.
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    auto geometryOf = [&](const QString &caption) { return button(page, caption)->geometry(); };
    const QRect settings = page.settings()->geometry();
    const QRect console = page.console()->geometry();
    const QRect progress = page.findChild<QProgressBar *>()->geometry();

    // Settings on the left of the button column, which reads top to bottom.
    QVERIFY(settings.right() < geometryOf("Info").left());
    const QStringList column{"Info", "Dump", "FLASH", "Read RAM", "Write RAM"};
    for (int i = 1; i < column.size(); ++i)
        QVERIFY(geometryOf(column[i - 1]).bottom() < geometryOf(column[i]).top());

    // Console below the top row, progress bar with Cancel to its right below the console.
    QVERIFY(settings.bottom() < console.top());
    QVERIFY(geometryOf("Write RAM").bottom() < console.top());
    QVERIFY(console.bottom() < progress.top());
    QVERIFY(progress.right() < geometryOf("Cancel").left());
}

void TestMainTab::setProgress_data()
{
    // "ile" is the amount done and "max" the range handed to setProgress; "value" is what the bar
    // reports afterwards.
    QTest::addColumn<int>("ile");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("value");

    QTest::newRow("part of a dump") << 4096 << 262144 << 4096;
    QTest::newRow("beyond the old range") << 32768 << 65536 << 32768;
    QTest::newRow("done") << 1 << 1 << 1;
    // A maximum of 0 makes the bar's range 0 to 0, which a QProgressBar draws as a busy indicator.
    QTest::newRow("zero range shows busy") << 5 << 0 << 5;
}

void TestMainTab::setProgress()
{
    QFETCH(int, ile);
    QFETCH(int, max);
    QFETCH(int, value);

    MainTab page;
    auto *bar = page.findChild<QProgressBar *>();
    page.setProgress(ile, max);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), max);
    QCOMPARE(bar->value(), value);
}

void TestMainTab::printError_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<QStringList>("added");

    // 1 adds the success line and 0 the failure line; any other value, such as 5, adds only the
    // separator paragraphs.
    QTest::newRow("success") << 1 << QStringList{">Success!"} + separatorParagraphs();
    QTest::newRow("failure") << 0 << QStringList{">Operation failure."} + separatorParagraphs();
    QTest::newRow("other value") << 5 << separatorParagraphs();
}

void TestMainTab::printError()
{
    QFETCH(int, err);
    QFETCH(QStringList, added);

    MainTab page;
    // Puts the page in its running state with a part-filled bar, so that the checks show
    // print_error resetting both.
    page.setEnabledButtons(false);
    page.setProgress(700, 1000);

    page.print_error(err);

    QCOMPARE(paragraphs(page.console()), kStartupLines + added);
    // Each print_error call draws exactly one rule.
    QCOMPARE(ruleCount(page.console()), 1);
    QVERIFY(progressIsEmpty(page.findChild<QProgressBar *>()));
    QVERIFY(buttonsAre(page, true));
}

void TestMainTab::buttonStateRoundTrip()
{
    MainTab page;
    page.setEnabledButtons(false);
    QVERIFY(buttonsAre(page, false));
    // The panel's values were copied when the operation started; it is closed meanwhile.
    QCOMPARE(page.settings()->isEnabled(), false);
    page.setEnabledButtons(true);
    QVERIFY(buttonsAre(page, true));
    QCOMPARE(paragraphs(page.console()), kStartupLines);
    QCOMPARE(page.settings()->isEnabled(), true);
}

void TestMainTab::cancelReachesWorker()
{
    MainTab page;
    page.setEnabledButtons(false);
    // cancelRequested is an atomic counter: 0 before the click, 1 after a single click.
    QCOMPARE(page.worker()->cancelRequested.load(), 0);
    QTest::mouseClick(button(page, QStringLiteral("Cancel")), Qt::LeftButton);
    QCOMPARE(page.worker()->cancelRequested.load(), 1);
}

void TestMainTab::workerReportsReachSinks()
{
    MainTab page;
    page.setEnabledButtons(false);

    // Reports emitted from another thread arrive queued, in order, on the page.
    std::thread reporter([worker = page.worker()] {
        emit worker->log(QStringLiteral("from the worker"));
        emit worker->set_progress(3, 8);
        emit worker->error(1);
    });
    // Joining guarantees that all three signals have been emitted before the checks, so the only
    // thing left pending is their delivery.
    reporter.join();
    // Queued calls wait for the event loop, so nothing has reached the console yet.
    QCOMPARE(paragraphs(page.console()), kStartupLines);

    // Delivers the three calls in emission order: the log line, the progress, then error(1), which
    // prints the success line and resets bar and buttons.
    QCoreApplication::processEvents();
    QCOMPARE(paragraphs(page.console()),
             kStartupLines + QStringList({"from the worker", ">Success!"}) + separatorParagraphs());
    QVERIFY(progressIsEmpty(page.findChild<QProgressBar *>()));
    QVERIFY(buttonsAre(page, true));
}

void TestMainTab::closeDuringRunStopsWorker()
{
    // Held on the heap so that the page can be destroyed at a chosen point while the worker runs.
    auto page = std::make_unique<MainTab>();
    QPointer<FamicomThread> worker = page->worker();

    // Hold the worker thread until someone asks it to stop, so the page is destroyed while a
    // run is active.
    std::atomic<bool> sawCancel{false};
    // The direct connection runs this lambda on the worker thread as it starts, keeping the run
    // busy until a cancel arrives or 10 seconds pass, polling every 5 ms.
    connect(
        worker, &QThread::started, worker,
        [&sawCancel, w = worker.data()] {
            QDeadlineTimer patience(10000);
            while (w->cancelRequested.load() == 0 && !patience.hasExpired())
                QThread::msleep(5);
            sawCancel = w->cancelRequested.load() == 1;
        },
        Qt::DirectConnection);
    // The run must be over before the widgets it reports to go away.
    bool runningWhenConsoleGone = true;
    // Records, at the moment the console is destroyed, whether the worker thread was still
    // running; true is the failing value it starts from.
    connect(page->console(), &QObject::destroyed, this,
            [&] { runningWhenConsoleGone = worker && worker->isRunning(); });

    worker->start();
    QVERIFY(worker->isRunning());

    // The page's destruction has to request the cancel and wait for the thread; otherwise
    // sawCancel stays false or the console goes while the run reports to it.
    page.reset();

    QVERIFY(sawCancel);
    QVERIFY(!runningWhenConsoleGone);
    // The worker is destroyed together with the page, which clears the QPointer.
    QVERIFY(worker.isNull());
}

QTEST_MAIN(TestMainTab)
#include "main_tab_test.moc"
