// Transfer figures from tables of progress reports with the times they arrived.

#include <QtTest>

#include "engine/transfer_figures.h"

namespace {

struct Report {
    qint64 done;
    qint64 total;
    qint64 elapsedMs;
};

} // namespace

// Declaring QVector<Report> as a metatype lets it serve as a QtTest data column of figures_data().
Q_DECLARE_METATYPE(QVector<Report>)

class TestTransferFigures : public QObject {
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void passesCountAsOneJob();
    void durationText_data();
    void durationText();
};

void TestTransferFigures::figures_data()
{
    QTest::addColumn<QVector<Report>>("reports");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("line");

    // 1 << 20 is 1048576 bytes, the MiB that the speed text is given in.
    constexpr qint64 MiB = 1 << 20;
    QTest::newRow("nothing yet") << QVector<Report>{} << QString() << QString();
    QTest::newRow("no total") << QVector<Report>{{5, 0, 100}} << QString() << QString();
    // The speed counts from the first report on: time before the first data is not transfer.
    QTest::newRow("first report: no speed yet")
        << QVector<Report>{{MiB / 4, MiB, 5000}} << "25%" << "262144 of 1048576 bytes, 25%";
    // 262144 bytes arrive in 100 ms, which gives 2.5 MiB/s; the 524288 bytes left take 0.2 s,
    // which shows as 0:01.
    QTest::newRow("second report")
        << QVector<Report>{{MiB / 4, MiB, 5000}, {MiB / 2, MiB, 5100}}
        << "50%, 2.5 MiB/s, 0:01 left" << "524288 of 1048576 bytes, 50%, 2.5 MiB/s, 0:01 left";
    // Two million bytes over the 2 s since the first report give 1000000 B/s, or about 0.95 MiB/s,
    // shown as 1.0; 9000000 bytes left take 9 s. The last interval's own speed is not used.
    QTest::newRow("average over every report since the first")
        << QVector<Report>{{1000000, 12000000, 0}, {2000000, 12000000, 100},
                           {3000000, 12000000, 2000}}
        << "25%, 1.0 MiB/s, 0:09 left" << "3000000 of 12000000 bytes, 25%, 1.0 MiB/s, 0:09 left";
    // 2500 bytes over 2.5 s give 1000 B/s, so the 500 bytes left take 0.5 s, which rounds up to 1
    // s; 2500 of 3000 is 83.3%, shown as 83%.
    QTest::newRow("time left rounds up")
        << QVector<Report>{{0, 3000, 0}, {1000, 3000, 1000}, {2500, 3000, 2500}}
        << "83%, 0.0 MiB/s, 0:01 left" << "2500 of 3000 bytes, 83%, 0.0 MiB/s, 0:01 left";
    QTest::newRow("percentage rounds down")
        << QVector<Report>{{999, 1000, 0}} << "99%" << "999 of 1000 bytes, 99%";
    // 12482912 bytes left at 1000 B/s take 12483 s after rounding up, shown as 3:28:03.
    QTest::newRow("slow reader: hours left")
        << QVector<Report>{{0, 12582912, 0}, {100000, 12582912, 100000}}
        << "0%, 0.0 MiB/s, 3:28:03 left" << "100000 of 12582912 bytes, 0%, 0.0 MiB/s, 3:28:03 left";
    // 32768 bytes in 10 ms give 3.125 MiB/s, shown as 3.1.
    QTest::newRow("done")
        << QVector<Report>{{0, 32768, 0}, {32768, 32768, 10}}
        << "100%, 3.1 MiB/s, 0:00 left" << "32768 of 32768 bytes, 100%, 3.1 MiB/s, 0:00 left";
    // With no time between the two reports there is no speed; 1024 of 32768 is 3.125%, shown as
    // 3%.
    QTest::newRow("two reports at the same moment: no speed")
        << QVector<Report>{{512, 32768, 7}, {1024, 32768, 7}} << "3%" << "1024 of 32768 bytes, 3%";
    // The 1-of-1 report that closes a run is a transfer of its own.
    QTest::newRow("another total starts afresh")
        << QVector<Report>{{0, MiB, 0}, {MiB, MiB, 100}, {1, 1, 200}} << "100%" << "1 of 1 bytes, 100%";
    // A done count below the last one starts afresh, so the single report left gives no speed.
    QTest::newRow("fewer bytes start afresh")
        << QVector<Report>{{0, MiB, 0}, {MiB / 2, MiB, 100}, {MiB / 4, MiB, 200}}
        << "25%" << "262144 of 1048576 bytes, 25%";
}

void TestTransferFigures::figures()
{
    QFETCH(QVector<Report>, reports);
    QFETCH(QString, summary);
    QFETCH(QString, line);

    // Each data row gets a fresh object, and its reports are applied in order.
    TransferFigures figures;
    for (const Report &report : reports)
        figures.update(report.done, report.total, report.elapsedMs);
    QCOMPARE(figures.summary(), summary);
    QCOMPARE(figures.progressLine(), line);
}

// A second read continues the figures over both reads; the run's closing report is a transfer
// of its own again.
void TestTransferFigures::passesCountAsOneJob()
{
    constexpr qint64 MiB = 1 << 20;
    TransferFigures figures;
    figures.update(MiB / 2, MiB, 500);
    figures.update(MiB, MiB, 1000);
    QCOMPARE(figures.summary(), QStringLiteral("100%, 1.0 MiB/s, 0:00 left"));
    QVERIFY(figures.passText().isEmpty());

    // Setting the pass puts the first read's MiB into a 2 MiB job before any new report arrives,
    // so the summary reads 50%.
    figures.setPass(TransferPass{2, 2});
    QCOMPARE(figures.summary(), QStringLiteral("Pass 2 of 2 (check): 50%"));
    figures.update(0, MiB, 1000);
    // The second read adds MiB/2 in 1 s, which is 0.5 MiB/s; the 0.5 MiB left of the whole job
    // takes 1 s.
    figures.update(MiB / 2, MiB, 2000);
    QCOMPARE(figures.done(), MiB + MiB / 2);
    QCOMPARE(figures.total(), 2 * MiB);
    // The time left is the rest of the job at the second read's speed.
    QCOMPARE(figures.summary(), QStringLiteral("Pass 2 of 2 (check): 75%, 0.5 MiB/s, 0:01 left"));
    QCOMPARE(figures.progressLine(),
             QStringLiteral("1572864 of 2097152 bytes, Pass 2 of 2 (check): 75%, 0.5 MiB/s, 0:01 left"));

    // A different total starts afresh, and the summary no longer shows the pass text.
    figures.update(1, 1, 3000);
    QCOMPARE(figures.summary(), QStringLiteral("100%"));
}

void TestTransferFigures::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Under an hour the text is m:ss; from 3600 s on it is h:mm:ss, so 3725 s is 1:02:05.
    QTest::newRow("0") << qint64(0) << "0:00";
    QTest::newRow("59") << qint64(59) << "0:59";
    QTest::newRow("61") << qint64(61) << "1:01";
    QTest::newRow("3599") << qint64(3599) << "59:59";
    QTest::newRow("3600") << qint64(3600) << "1:00:00";
    QTest::newRow("3725") << qint64(3725) << "1:02:05";
}

void TestTransferFigures::durationText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(TransferFigures::durationText(seconds), text);
}

// No application object is created; the figures and durationText are used without one.
QTEST_APPLESS_MAIN(TestTransferFigures)
#include "transfer_figures_test.moc"
