// The main page's progress bar: the transfer's figures while an operation runs, an empty bar
// without text when idle, and a summary once a transfer has ended well.

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_tab.h"
#include "tests/app/user_folders.h"
#include "engine/famicom_thread.h"
#include "tests/support/virtual_reader_fixture.h"

namespace {

const QString kPlainFormat = QStringLiteral("%p%");

bool idle(const MainTab &page)
{
    for (QPushButton *button : page.findChildren<QPushButton *>())
        if (button->isEnabled() != (button->text() != QLatin1String("Cancel")))
            return false;
    return true;
}

} // namespace

class TestProgressFigures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void figuresDuringARunPlainAfterIt();
    void secondReadContinuesTheBar();
    void idleBarStaysPlain();
    void failedRunLeavesNoSummary();

private:
    std::unique_ptr<UserFolders> folders_;
};

void TestProgressFigures::initTestCase()
{
    qputenv("N64_READER_VOLUMES", QByteArray("/nonexistent-n64-reader"));
    folders_ = std::make_unique<UserFolders>();
}

void TestProgressFigures::figuresDuringARunPlainAfterIt()
{
    enginetest::VirtualReader virtualReader;
    const std::shared_ptr<sim::ReaderModel> reader =
        virtualReader.plugIn("/media/n64", enginetest::makeRom(1 << 20));
    // Slow enough that the reads arrive apart in time, several of them.
    sim::ReaderFaults faults;
    faults.throttle_mbps = 1;
    reader->set_faults(faults);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    MainTab page;
    auto *bar = page.findChild<QProgressBar *>();
    FamicomThread *worker = page.worker();
    // Connected after the page, so each report is seen once the page has shown it.
    QStringList shown;
    connect(worker, &FamicomThread::set_progress, &page, [&] { shown << bar->text(); });

    // Started as the Dump command starts it, reading once.
    OperationRequest options = worker->request();
    options.singlePass = true;
    worker->setRequest(options);
    worker->fileName = dir.filePath("cart.n64");
    worker->scriptPath = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";
    worker->mode = DumpRom;
    worker->romSize = 1 << 20;
    page.setEnabledButtons(false);
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(idle(page), 30000);

    // One report per read (the first of 256 KiB, the others as long as the speed makes them),
    // then the report that closes the run.
    QVERIFY2(shown.size() >= 4, qPrintable(shown.join('|')));
    QCOMPARE(shown.first(), QStringLiteral("25%"));
    const QRegularExpression figures("^[0-9]+%, [0-9]+\\.[0-9] MiB/s, 0:[0-9]{2} left$");
    const QStringList during = shown.mid(1, shown.size() - 2);
    for (const QString &text : during)
        QVERIFY2(figures.match(text).hasMatch(), qPrintable(text));
    QVERIFY(during.last().startsWith("100%, "));
    QVERIFY(during.last().endsWith(", 0:00 left"));

    // The bar is empty again; its text sums the transfer up.
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->isTextVisible());
    QVERIFY2(QRegularExpression("^Done in 0:[0-9]{2}, [0-9]+\\.[0-9] MiB/s$").match(bar->text()).hasMatch(),
             qPrintable(bar->text()));

    // The next operation starts with a plain bar.
    page.setEnabledButtons(false);
    QCOMPARE(bar->format(), kPlainFormat);
    page.print_error(0);
}

// A dump that nothing proves is read a second time: the bar fills once over both reads.
void TestProgressFigures::secondReadContinuesTheBar()
{
    enginetest::VirtualReader virtualReader;
    const std::shared_ptr<sim::ReaderModel> reader =
        virtualReader.plugIn("/media/n64", enginetest::makeRom(1 << 20));
    sim::ReaderFaults faults;
    faults.throttle_mbps = 2;
    reader->set_faults(faults);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    MainTab page;
    auto *bar = page.findChild<QProgressBar *>();
    FamicomThread *worker = page.worker();
    struct Shown {
        double share;
        QString text;
    };
    QVector<Shown> shown;
    connect(worker, &FamicomThread::set_progress, &page, [&] {
        shown.push_back({double(bar->value()) / bar->maximum(), bar->text()});
    });
    worker->fileName = dir.filePath("cart.z64");
    worker->scriptPath = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";
    worker->mode = DumpRom;
    worker->romSize = 1 << 20;
    page.setEnabledButtons(false);
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(idle(page), 30000);
    QCOMPARE(worker->lastOutcome().report->passes, 2);

    // The first read counts as the whole job until a second one follows; then the bar starts
    // at half and goes on to the end, with the pass named.
    const QString second = QStringLiteral("Pass 2 of 2 (check): ");
    const auto firstOfPass2 = std::find_if(shown.begin(), shown.end(), [&](const Shown &s) {
        return s.text.startsWith(second);
    });
    QVERIFY(firstOfPass2 != shown.begin() && firstOfPass2 != shown.end());
    for (auto it = shown.begin(); it != firstOfPass2; ++it)
        QVERIFY2(!it->text.contains(" of 2") && !it->text.startsWith("Pass"), qPrintable(it->text));
    QCOMPARE((firstOfPass2 - 1)->text.left(5), QStringLiteral("100%,"));
    double last = 0.5;
    for (auto it = firstOfPass2; it != shown.end() - 1; ++it) {
        QVERIFY2(it->text.startsWith(second), qPrintable(it->text));
        QVERIFY2(it->share >= last, qPrintable(it->text));
        last = it->share;
    }
    QVERIFY2((shown.end() - 2)->text.startsWith(second + "100%, "), qPrintable((shown.end() - 2)->text));
}

void TestProgressFigures::idleBarStaysPlain()
{
    MainTab page;
    auto *bar = page.findChild<QProgressBar *>();
    // An idle bar reads as empty: no "0%".
    QVERIFY(!bar->isTextVisible());
    page.setProgress(300, 1000);
    QCOMPARE(bar->format(), kPlainFormat);
    QCOMPARE(bar->text(), QStringLiteral("30%"));

    // An operation's figures go as print_error closes it.
    page.setEnabledButtons(false);
    page.setProgress(300, 1000);
    QCOMPARE(bar->text(), QStringLiteral("30%"));
    page.print_error(0);
    QCOMPARE(bar->format(), kPlainFormat);
    page.setProgress(300, 1000);
    QCOMPARE(bar->format(), kPlainFormat);
}

void TestProgressFigures::failedRunLeavesNoSummary()
{
    MainTab page;
    auto *bar = page.findChild<QProgressBar *>();
    page.setEnabledButtons(false);
    QVERIFY(bar->isTextVisible());
    page.setProgress(300, 1000);
    page.print_error(0);
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->format(), kPlainFormat);
}

QTEST_MAIN(TestProgressFigures)
#include "main_tab_progress_test.moc"
