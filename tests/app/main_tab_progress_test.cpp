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
