// The lengths the host chooses for the reads of a long range, from the speeds it measures.

#include <QtTest>

#include "engine/read_lengths.h"

using namespace std::chrono;

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * KiB;

// The lengths of the first `count` reads of a 64 MiB range on a reader of `bytesPerSecond`
// (0: reads that take no measurable time).
QList<uint32_t> lengthsAt(double bytesPerSecond, int count)
{
    ReadLengths lengths;
    QList<uint32_t> taken;
    uint64_t left = 64ull * MiB;
    for (int i = 0; i < count; ++i) {
        const uint32_t length = lengths.next(left);
        taken << length;
        const auto time = bytesPerSecond > 0
            ? duration_cast<nanoseconds>(duration<double>(length / bytesPerSecond))
            : nanoseconds(0);
        lengths.measured(length, time);
        left -= length;
    }
    return taken;
}

} // namespace

class TestReadLengths : public QObject {
    Q_OBJECT

private slots:
    void lengthsFollowTheSpeed_data();
    void lengthsFollowTheSpeed();
    void rangeEndAndShortReads();
};

void TestReadLengths::lengthsFollowTheSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<QList<uint32_t>>("lengths");
    // About a fifth of a second per read: progress and Cancel several times a second.
    QTest::newRow("1 MB/s") << 1e6 << QList<uint32_t>{256 * KiB, 192 * KiB, 192 * KiB, 192 * KiB};
    QTest::newRow("5 MB/s") << 5e6 << QList<uint32_t>{256 * KiB, 960 * KiB, 960 * KiB, 960 * KiB};
    // Long reads, growing fourfold at most, up to 4 MiB.
    QTest::newRow("40 MB/s") << 40e6 << QList<uint32_t>{256 * KiB, 1 * MiB, 4 * MiB, 4 * MiB};
    QTest::newRow("no measurable time") << 0.0 << QList<uint32_t>{256 * KiB, 1 * MiB, 4 * MiB, 4 * MiB};
    // Never below the shortest read, however slow.
    QTest::newRow("50 kB/s") << 5e4 << QList<uint32_t>{256 * KiB, 64 * KiB, 64 * KiB, 64 * KiB};
}

void TestReadLengths::lengthsFollowTheSpeed()
{
    QFETCH(double, speed);
    QFETCH(QList<uint32_t>, lengths);
    QCOMPARE(lengthsAt(speed, lengths.size()), lengths);
}

void TestReadLengths::rangeEndAndShortReads()
{
    ReadLengths lengths;
    QCOMPARE(lengths.next(1000), 1000u);   // the rest of the range
    // A read that delivered little says nothing about the speed: the length stays.
    lengths.measured(4096, milliseconds(500));
    QCOMPARE(lengths.next(64ull * MiB), 256 * KiB);
}

QTEST_APPLESS_MAIN(TestReadLengths)
#include "read_lengths_test.moc"
