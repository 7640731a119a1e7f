/*
 * These tests inject faults into sim::ReaderModel through ReaderFaults and then read back through
 * readAt. Each read is compared with a deterministic ROM pattern. The tests cover three faults: a
 * flaky contact that flips bits per read, a missing cartridge that reads one fill value, and a
 * data line stuck at one level. A flaky contact is shown to repeat by seed and to leave the save
 * memory intact. Faults are set with set_faults on a reader that has already been built, and they
 * apply to the reads made after that call.
 */
#include <QtTest>

#include <vector>

#include "sim/n64sim.h"
#include "tests/support/reader_blocks.h"

using namespace simtest;

namespace {

// Adding `i >> 8` makes each 256-byte page differ from the one before. For example, byte 0 is 0,
// but byte 256 is (7424 + 1) mod 256 = 1.
std::vector<uint8_t> romPattern(std::size_t size)
{
    std::vector<uint8_t> rom(size);
    for (std::size_t i = 0; i < size; ++i)
        rom[i] = uint8_t(i * 29 + (i >> 8));
    return rom;
}

// Set bits of each XOR are counted by clearing the lowest one per step. Only the common length is
// compared.
std::size_t bitsDifferent(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    std::size_t bits = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        for (uint8_t x = a[i] ^ b[i]; x; x &= x - 1)
            ++bits;
    }
    return bits;
}

} // namespace

class BusFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void flakyContactFlipsSomeBitsPerRead();
    void flakyContactRepeatsBySeed();
    void flakyContactSparesTheSaveMemory();
    void noCartridgeReadsOneValue_data();
    void noCartridgeReadsOneValue();
    void stuckDataLine_data();
    void stuckDataLine();
};

void BusFaultsTest::flakyContactFlipsSomeBitsPerRead()
{
    const std::vector<uint8_t> rom = romPattern(1 << 20);
    sim::ReaderModel reader(rom);
    sim::ReaderFaults faults;
    faults.flaky_rate = 4096;
    faults.flaky_seed = 7;
    reader.set_faults(faults);

    const std::vector<uint8_t> first = readAt(reader, sim::kRomBase, uint32_t(rom.size()));
    const std::vector<uint8_t> second = readAt(reader, sim::kRomBase, uint32_t(rom.size()));
    // About one flipped bit per 4096 bytes: 256 expected in 1 MiB, each a single bit.
    const std::size_t flips = bitsDifferent(first, rom);
    // The bounds are half and double the expected 256, and the message shows the count if they are
    // missed.
    QVERIFY2(flips > 128 && flips < 512, qPrintable(QString::number(flips)));
    QVERIFY(bitsDifferent(second, rom) > 128);
    for (std::size_t i = 0; i < rom.size(); ++i) {
        const uint8_t x = first[i] ^ rom[i];
        // `x & (x - 1)` is zero only when x has at most one set bit, so no byte took more than one
        // flip.
        QVERIFY((x & (x - 1)) == 0);
    }
    // The two reads disagree nearly everywhere either was hit: a second read finds the flips.
    std::size_t hitInFirst = 0, caught = 0;
    for (std::size_t i = 0; i < rom.size(); ++i) {
        if (first[i] != rom[i]) {
            ++hitInFirst;
            caught += first[i] != second[i];
        }
    }
    // At least 95% of the bytes hit in the first read differ in the second read, so a second read
    // finds nearly all of them.
    QVERIFY(caught * 100 >= hitInFirst * 95);

    // A hopeless contact spoils every block of a read.
    faults.flaky_rate = sim::kHopelessFlakyRate;
    reader.set_faults(faults);
    const std::vector<uint8_t> bad = readAt(reader, sim::kRomBase, 64 * 1024);
    // Every 512-byte block of the read differs somewhere from the ROM.
    for (std::size_t block = 0; block < bad.size(); block += 512)
        QVERIFY(!std::equal(bad.begin() + block, bad.begin() + block + 512, rom.begin() + block));
}

void BusFaultsTest::flakyContactRepeatsBySeed()
{
    const std::vector<uint8_t> rom = romPattern(256 * 1024);
    // Each call builds a fresh reader and returns two reads joined together. The seed must
    // therefore fix the whole sequence of flips, not only the first read.
    auto run = [&](uint64_t seed) {
        sim::ReaderModel reader(rom);
        sim::ReaderFaults faults;
        faults.flaky_rate = 1024;
        faults.flaky_seed = seed;
        reader.set_faults(faults);
        std::vector<uint8_t> both = readAt(reader, sim::kRomBase, uint32_t(rom.size()));
        const std::vector<uint8_t> again = readAt(reader, sim::kRomBase, uint32_t(rom.size()));
        both.insert(both.end(), again.begin(), again.end());
        return both;
    };
    QCOMPARE(run(11), run(11));
    QVERIFY(run(11) != run(12));
}

void BusFaultsTest::flakyContactSparesTheSaveMemory()
{
    const std::vector<uint8_t> save = romPattern(32 * 1024);
    sim::ReaderModel reader(romPattern(4096), save);
    sim::ReaderFaults faults;
    // Even a rate of 2 leaves the SRAM read exact, so the flaky contact does not reach the save
    // memory.
    faults.flaky_rate = 2;
    reader.set_faults(faults);
    QCOMPARE(readAt(reader, sim::kSramBase, uint32_t(save.size())), save);
}

void BusFaultsTest::noCartridgeReadsOneValue_data()
{
    QTest::addColumn<uint8_t>("fill");
    QTest::newRow("pulled up") << uint8_t(0xFF);
    QTest::newRow("pulled down") << uint8_t(0x00);
}

void BusFaultsTest::noCartridgeReadsOneValue()
{
    QFETCH(uint8_t, fill);
    sim::ReaderModel reader(romPattern(4096), std::vector<uint8_t>(1024, 0x11));
    sim::ReaderFaults faults;
    faults.no_cartridge = true;
    faults.no_cartridge_fill = fill;
    faults.flaky_rate = 16; // nothing to make contact with
    reader.set_faults(faults);
    QCOMPARE(readAt(reader, sim::kRomBase, 8192), std::vector<uint8_t>(8192, fill));
    QCOMPARE(readAt(reader, sim::kSramBase, 64), std::vector<uint8_t>(64, fill));
    // With no cartridge, the write block is still accepted rather than rejected, but the SRAM
    // keeps its 0x11 bytes.
    sendRaw(reader, stamped(writeMemoryBlock(sim::kSramBase, 16, 0x22)));
    QVERIFY(reader.rejected_blocks().empty());
    QCOMPARE(reader.sram(), std::vector<uint8_t>(1024, 0x11)); // nothing to write to
}

void BusFaultsTest::stuckDataLine_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("level");
    QTest::addColumn<int>("byteInWord"); // 0 high byte (even address), 1 low byte
    QTest::addColumn<uint8_t>("mask");

    // D0 to D7 fall on the low byte at odd addresses, and D8 to D15 on the high byte at even
    // addresses.
    QTest::newRow("D0 low") << 0 << false << 1 << uint8_t(0x01);
    QTest::newRow("D7 high") << 7 << true << 1 << uint8_t(0x80);
    QTest::newRow("D8 high") << 8 << true << 0 << uint8_t(0x01);
    QTest::newRow("D15 low") << 15 << false << 0 << uint8_t(0x80);
}

void BusFaultsTest::stuckDataLine()
{
    QFETCH(int, line);
    QFETCH(bool, level);
    QFETCH(int, byteInWord);
    QFETCH(uint8_t, mask);
    const std::vector<uint8_t> rom = romPattern(4096);
    sim::ReaderModel reader(rom);
    sim::ReaderFaults faults;
    faults.stuck_data_line = line;
    faults.stuck_level = level;
    reader.set_faults(faults);
    // Start the read on an odd address: the line belongs to the word, not to the transfer.
    const std::vector<uint8_t> bytes = readAt(reader, sim::kRomBase + 1, 4000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The read starts at kRomBase + 1, so byte i is ROM byte i + 1. For example, i = 0 is
        // address 1, which is odd, so lines D0 to D7 act on it.
        const std::size_t at = i + 1;
        const bool onLine = int(at & 1) == byteInWord;
        const uint8_t expected =
                onLine ? uint8_t(level ? rom[at] | mask : rom[at] & ~mask) : rom[at];
        QCOMPARE(bytes[i], expected);
    }
}

QTEST_GUILESS_MAIN(BusFaultsTest)
#include "bus_faults_test.moc"
