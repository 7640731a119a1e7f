// The map of a dump: blocks marked by offset, the counts and the text form; and the map that
// the first pass (the script over a transfer) and the second read draw against the in-process
// virtual reader, clean, flaky, hopeless and unplugged.

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "device/cart_bus.h"
#include "device/transport.h"
#include "engine/block_map.h"
#include "engine/operation_events.h"
#include "engine/output_file.h"
#include "engine/script_host.h"
#include "engine/second_read.h"
#include "engine/transfer.h"
#include "engine/reader_session.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

// Bytes in a KiB, so the sizes below read as they do in the map's text.
constexpr uint32_t KiB = 1u << 10;
constexpr uint32_t MiB = 1u << 20;

// Drops every line and progress report, so the operations under test run without any output.
class SilentEvents : public OperationEvents {
public:
    void line(LineKind, const QString &) override {}
    void progress(int32_t, int32_t) override {}
};

// Draws the events on a map and keeps each block's states in the order they came.
class MapRecorder : public BlockEvents {
public:
    // The map takes only the ROM size, so it uses the default 256 KiB blocks that the text form
    // names. history gets one empty list per block, so index i lines up with map.state(i).
    explicit MapRecorder(uint64_t romSize) : map(romSize), history(std::size_t(map.blockCount())) {}
    void blocks(uint64_t offset, uint64_t length, BlockState state) override
    {
        map.mark(offset, length, state);
        // Steps one block at a time from the event's offset. A range that starts on a block
        // boundary therefore adds its state once to each block it covers, and the short last block
        // counts too.
        for (uint64_t at = offset; at < offset + length; at += map.blockSize())
            history[std::size_t(at / map.blockSize())].push_back(state);
    }
    BlockMap map;
    std::vector<std::vector<BlockState>> history;   // the second read's events, block by block
};

// Lists, in ascending order, the index of every block now in the given state, in the form blocksAt
// returns.
QList<int> blocksIn(const BlockMap &map, BlockState state)
{
    QList<int> blocks;
    for (int i = 0; i < map.blockCount(); ++i) {
        if (map.state(i) == state)
            blocks << i;
    }
    return blocks;
}

// Turns byte offsets into block indices and keeps their order. With 262144-byte blocks, the offset
// 0x80000 gives block 2.
QList<int> blocksAt(const QVector<uint32_t> &offsets)
{
    QList<int> blocks;
    for (const uint32_t offset : offsets)
        blocks << int(offset / kSecondReadBlock);
    return blocks;
}

} // namespace

class BlockMapTest : public QObject {
    Q_OBJECT

private slots:
    void marksBlocksByTheirLastByte();
    void textHasOneCharacterPerBlock_data();
    void textHasOneCharacterPerBlock();
    void dumpDrawsTheMap_data();
    void dumpDrawsTheMap();
};

// A block takes a state once the piece holding its last byte arrives; the counts follow.
void BlockMapTest::marksBlocksByTheirLastByte()
{
    // Trace: 600 KiB splits into blocks at 0, 256 and 512 KiB. The last block is 88 KiB long and
    // ends at byte 600 KiB minus one.
    BlockMap map(600 * KiB, 256 * KiB);   // two whole blocks and a short one
    QCOMPARE(map.blockCount(), 3);
    QCOMPARE(map.count(BlockState::Unread), 3);

    // This covers bytes up to 100 KiB, short of block 0's last byte at 256 KiB minus one, so every
    // block still reads as unread.
    map.mark(0, 100 * KiB, BlockState::Read);
    QCOMPARE(map.lines(), QStringList{"..."});
    // This ends exactly at 256 KiB, so block 0's last byte has arrived.
    map.mark(100 * KiB, 156 * KiB, BlockState::Read);
    QCOMPARE(map.lines(), QStringList{"o.."});
    map.mark(256 * KiB, 300 * KiB, BlockState::Read);   // ends inside the short block
    QCOMPARE(map.lines(), QStringList{"oo."});
    // 556 KiB plus 44 KiB reaches 600 KiB, the short block's end.
    map.mark(556 * KiB, 44 * KiB, BlockState::Read);
    QCOMPARE(map.lines(), QStringList{"ooo"});

    // A later mark overwrites an earlier one, so block 1 goes from read to repaired.
    map.mark(256 * KiB, 256 * KiB, BlockState::Repaired);
    map.mark(512 * KiB, UINT64_MAX, BlockState::Unstable);   // clipped at the ROM's end
    map.mark(600 * KiB, 256 * KiB, BlockState::Failed);      // past the end: nothing
    map.mark(0, 0, BlockState::Failed);                      // empty: nothing
    QCOMPARE(map.lines(), QStringList{"oRX"});
    QCOMPARE(map.count(BlockState::Read), 1);
    QCOMPARE(map.count(BlockState::Repaired), 1);
    QCOMPARE(map.count(BlockState::Unstable), 1);
    QCOMPARE(map.count(BlockState::Unread) + map.count(BlockState::Failed), 0);
    QCOMPARE(map.countsText(), QStringLiteral("1 read once, 1 repaired, 1 unstable"));

    // A default map has no blocks and yields no lines.
    QCOMPARE(BlockMap().blockCount(), 0);
    QCOMPARE(BlockMap().lines(), QStringList());
}

void BlockMapTest::textHasOneCharacterPerBlock_data()
{
    QTest::addColumn<qint64>("romSize");
    QTest::addColumn<QList<int>>("lineLengths");
    QTest::newRow("256 KiB") << qint64(256 * KiB) << QList<int>{1};
    QTest::newRow("1 MiB") << qint64(1 * MiB) << QList<int>{4};
    QTest::newRow("12 MiB") << qint64(12 * MiB) << QList<int>{48};
    // 9448848 bytes is 36 whole blocks of 262144 bytes plus 11664 bytes, so the map has 37
    // characters.
    QTest::newRow("9448848 bytes") << qint64(9448848) << QList<int>{37};
    // One byte past 64 blocks starts a second line with a single character.
    QTest::newRow("16 MiB and a block") << qint64(16 * MiB + 1) << QList<int>{64, 1};
    QTest::newRow("128 MiB") << qint64(128 * MiB) << QList<int>{64, 64, 64, 64, 64, 64, 64, 64};
}

void BlockMapTest::textHasOneCharacterPerBlock()
{
    QFETCH(qint64, romSize);
    QFETCH(QList<int>, lineLengths);
    BlockMap map{uint64_t(romSize)};
    for (int block = 0; block < map.blockCount(); ++block) {
        // Cycles through the states by block index, so the first seven blocks spell the legend's
        // characters in order.
        const BlockState state = block_states()[std::size_t(block % kBlockStateCount)];
        map.mark(uint64_t(block) * kSecondReadBlock, kSecondReadBlock, state);
    }

    const QStringList lines = map.lines();
    QList<int> lengths;
    for (const QString &line : lines) {
        lengths << line.size();
        QVERIFY2(QRegularExpression("^[.o+*RX!]+$").match(line).hasMatch(), qPrintable(line));
    }
    QCOMPARE(lengths, lineLengths);
    // left(blockCount) trims the expected prefix for maps under seven blocks. For 1 MiB there are
    // four blocks, so only ".o+*" is compared.
    QCOMPARE(lines.join(QString()).left(7), QString(".o+*RX!").left(map.blockCount()));

    // The text puts a heading before the map lines, then the legend and then the counts, which is
    // three lines beyond the map.
    const QStringList text = map.text();
    QCOMPARE(text.first(), QStringLiteral("Map: one character per block of 256 KiB, 64 blocks a line"));
    QCOMPARE(text.mid(1, lines.size()), lines);
    QCOMPARE(text.at(lines.size() + 1),
             QStringLiteral("Legend: . not read, o read once, + same on both reads, * read again, "
                            "R repaired, X unstable, ! did not arrive"));
    QCOMPARE(text.last(), QStringLiteral("Blocks: ") + map.countsText());
    QCOMPARE(text.size(), lines.size() + 3);
}

// The first pass marks each block as it arrives; the second read marks each block with what
// its comparison found, in step with what it returns.
void BlockMapTest::dumpDrawsTheMap_data()
{
    QTest::addColumn<QString>("contact");
    QTest::newRow("clean") << "clean";
    QTest::newRow("flaky") << "flaky";
    QTest::newRow("hopeless") << "hopeless";
    QTest::newRow("unplugged in the second read") << "unplugged";
}

void BlockMapTest::dumpDrawsTheMap()
{
    QFETCH(QString, contact);
    const uint32_t romSize = 3 * MiB + 100 * KiB;   // twelve blocks and a short one
    const std::vector<uint8_t> rom = makeRom(romSize);
    const VirtualReader reader(rom);
    const ReaderSession session = ReaderSession::open(QString());
    QVERIFY(session.isOpen());

    SilentEvents events;
    CancelToken cancel{0};
    Transfer transfer(romSize, events, cancel, session.routines());
    MapRecorder recorder(romSize);
    // The transfer reports each block to the recorder as it arrives, and the first-pass checks
    // below read that.
    transfer.reportBlocksTo(&recorder);
    QVERIFY(run_script({shippedScript(), DumpRom, false, std::nullopt}, transfer));
    // There are thirteen blocks: twelve of 256 KiB plus the 100 KiB tail, all read once.
    QCOMPARE(recorder.map.count(BlockState::Read), 13);
    QCOMPARE(recorder.map.lines(), QStringList{"ooooooooooooo"});

    sim::ReaderFaults faults;
    if (contact == "flaky") {
        faults.flaky_rate = 1 * MiB;
        faults.flaky_seed = 3;
    } else if (contact == "hopeless") {
        faults.flaky_rate = sim::kHopelessFlakyRate;
    } else if (contact == "unplugged") {
        // The unplug comes five whole blocks plus 1000 bytes into the second read. Blocks 0 to 4
        // then compare equal, block 5 does not arrive, and blocks 6 to 12 keep the first pass's o.
        faults.unplug_after_bytes = int64_t(reader.model->dump_bytes_delivered()) + 5 * kSecondReadBlock + 1000;
    }
    reader.model->set_faults(faults);
    // Clears the first pass's events, so history holds only what the second read reports.
    for (auto &states : recorder.history)
        states.clear();

    QTemporaryDir dir;
    OutputFile output;
    QVERIFY(output.open(dir.filePath("dump.z64")));
    // With the recorder passed in, the second read draws its per-block outcomes on the same map
    // the first pass drew.
    const SecondRead pass = read_dump_again(session.routines(), transfer.data(), romSize, output,
                                            events, cancel, &recorder);

    const BlockMap &map = recorder.map;
    // The blocks the map shows as repaired or unstable must be exactly those the pass returns, in
    // offset order.
    QCOMPARE(blocksIn(map, BlockState::Repaired), blocksAt(pass.repairedBlocks));
    QCOMPARE(blocksIn(map, BlockState::Unstable), blocksAt(pass.unstableBlocks));
    for (int block = 0; block < map.blockCount(); ++block) {
        const std::vector<BlockState> &states = recorder.history[std::size_t(block)];
        const BlockState last = map.state(block);
        // A block that differed shows it before its outcome.
        if (last == BlockState::Repaired || last == BlockState::Unstable)
            QCOMPARE(states, (std::vector<BlockState>{BlockState::ReadAgain, last}));
    }
    if (contact == "clean") {
        QCOMPARE(pass.result, SecondRead::Result::Stable);
        QCOMPARE(map.count(BlockState::Compared), 13);
    } else if (contact == "flaky") {
        QCOMPARE(pass.result, SecondRead::Result::Stable);
        // A flaky pass must have re-read at least one block. The sum also allows blocks left as
        // read again, as long as every one of the 13 is accounted for.
        QVERIFY(map.count(BlockState::Repaired) + map.count(BlockState::ReadAgain) > 0);
        QCOMPARE(map.count(BlockState::Compared) + map.count(BlockState::Repaired)
                     + map.count(BlockState::ReadAgain),
                 13);
    } else if (contact == "hopeless") {
        QCOMPARE(pass.result, SecondRead::Result::Unstable);
        // Every block ends unstable, the short tail included.
        QCOMPARE(map.lines(), QStringList{"XXXXXXXXXXXXX"});
    } else {
        QCOMPARE(pass.result, SecondRead::Result::ReadFailed);
        QCOMPARE(map.lines(), QStringList{"+++++!ooooooo"});
    }
}

QTEST_GUILESS_MAIN(BlockMapTest)
#include "block_map_test.moc"
