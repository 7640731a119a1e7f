/*
 * Tests sim::ReaderModel, a simulated reader, through its marker file, its bus reads and its
 * 512-byte command blocks, and checks the cartridge images from sim::make_cart. Reads use
 * read_dump at a file offset, or readAt from the test support. Writes go through sendRaw as blocks
 * from writeMemoryBlock, sealed by stamped. Each test builds its own reader. Within one test,
 * read_dump keeps a running bus address, so the order of calls decides which bytes come back.
 */
#include <QtTest>

#include <cstring>
#include <vector>

#include "device/transport.h"
#include "sim/n64sim.h"
#include "tests/support/reader_blocks.h"

using namespace simtest;

namespace {

// Joins the four bytes from at onward into a big-endian word, the order in which the cart header
// fields are checked; bytes 80 37 12 40 give 0x80371240. at + 3 must lie inside bytes.
uint32_t be32(const std::vector<uint8_t> &bytes, std::size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16
            | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

} // namespace

class VirtualReaderTest : public QObject {
    Q_OBJECT

private slots:
    void markerHoldsFirmwareText();
    void busReadsRomThenOpenBus();
    void transferContinuesAtItsOffset();
    void blockCheckIsXmodemCrc();
    void romMirrorsUpToItsWindow_data();
    void romMirrorsUpToItsWindow();
    void badBlocksAreRejectedAndNotCarriedOut_data();
    void badBlocksAreRejectedAndNotCarriedOut();
    void writeMemoryHonoursDeclaredCount();
    void corruptionFaultAltersWrittenBytes();
    void unplugAfterBytes();
    void cartImageHeader();
    void cartBootCodeMatchesEachCic();
    void cartCheckValues();
};

void VirtualReaderTest::markerHoldsFirmwareText()
{
    sim::ReaderModel reader({}, {}, "FW TEXT");
    // The buffer is kMarkerSize + 16 bytes prefilled with 0xEE, so the byte just past kMarkerSize
    // shows whether read_marker wrote beyond the marker.
    std::vector<uint8_t> marker(sim::kMarkerSize + 16, 0xEE);
    QCOMPARE(reader.read_marker(marker.data(), marker.size(), 0), sim::kMarkerSize);
    // The firmware text sits at offset 0x8000, followed by a zero byte.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(marker.data()) + 0x8000, 8),
             QByteArray("FW TEXT\0", 8));
    QCOMPARE(marker[sim::kMarkerSize], uint8_t(0xEE));
    QCOMPARE(reader.read_marker(marker.data(), 1024, sim::kMarkerSize), 0u);
}

void VirtualReaderTest::busReadsRomThenOpenBus()
{
    const std::vector<uint8_t> rom(4096, 0xAB);
    sim::ReaderModel reader(rom, std::vector<uint8_t>(256, 0x5C));
    std::vector<uint8_t> bytes(4100);
    // The ROM is 4096 bytes, so the last four of the 4100 come from the open bus, and the read
    // moves bus_address on from 0x10000000 by 4100.
    QCOMPARE(reader.read_dump(0, bytes.data(), 4100), 4100u);
    QVERIFY(std::all_of(bytes.begin(), bytes.begin() + 4096, [](uint8_t b) { return b == 0xAB; }));
    // Past the end each 16-bit word reads as the low half of its address: 0x10001000 -> 10 00.
    QCOMPARE(bytes[4096], uint8_t(0x10));
    QCOMPARE(bytes[4097], uint8_t(0x00));
    QCOMPARE(bytes[4098], uint8_t(0x10));
    QCOMPARE(bytes[4099], uint8_t(0x02));
    // Odd addresses give the low byte of their word: the low half of that word is 0xABCC, so the
    // byte is 0xCC.
    QCOMPARE(reader.bus_byte(0x1000ABCD), uint8_t(0xCC)); // word 0x1000ABCC
    // The save memory is 256 bytes at 0x08000000, so offset 0x110 wraps to 0x10.
    QCOMPARE(reader.bus_byte(0x08000010), uint8_t(0x5C));
    QCOMPARE(reader.bus_byte(0x08000110), uint8_t(0x5C)); // the save memory repeats
    QCOMPARE(reader.bus_byte(0x07FFFFFF), uint8_t(0xFE)); // below it: word 0x07FFFFFE
    QCOMPARE(reader.bus_address(), 0x10000000u + 4100);
}

void VirtualReaderTest::transferContinuesAtItsOffset()
{
    std::vector<uint8_t> rom(8192);
    for (std::size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 13);
    sim::ReaderModel reader(rom);
    std::vector<uint8_t> part(1024);
    QCOMPARE(reader.read_dump(0, part.data(), 1024), 1024u);
    // The same transfer, continued further on (as FUSE splits one large read).
    QCOMPARE(reader.read_dump(2048, part.data(), 1024), 1024u);
    QVERIFY(std::equal(part.begin(), part.end(), rom.begin() + 2048));
    // A read at offset 0 starts where the last one ended.
    QCOMPARE(reader.read_dump(0, part.data(), 1024), 1024u);
    // The offset-0 read resumed at 3072, where the offset-2048 read ended, not at 1024 where the
    // first read stopped.
    QVERIFY(std::equal(part.begin(), part.end(), rom.begin() + 3072));
}

void VirtualReaderTest::blockCheckIsXmodemCrc()
{
    // The check value of CRC-16/XMODEM; the last two bytes of a block are not covered.
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xEE, 0xEE};
    // The input is 11 bytes, yet the result is the check value of the nine digits, so xmodem_crc16
    // leaves out the last two bytes it is given.
    QCOMPARE(sim::xmodem_crc16(text, sizeof text), uint16_t(0x31C3));

    // A WriteMemory of exactly 501 bytes fills the block up to its CRC.
    sim::ReaderModel reader({}, std::vector<uint8_t>(1024, 0));
    // A block is 512 bytes: 9 bytes of header, 501 of data and 2 of CRC, so 501 is the largest
    // payload that is not rejected.
    sendRaw(reader, stamped(writeMemoryBlock(0x08000000, 501, 0x33)));
    QVERIFY(reader.rejected_blocks().empty());
    QCOMPARE(sim::kMaxWritePayload, 501u);
}

void VirtualReaderTest::romMirrorsUpToItsWindow_data()
{
    QTest::addColumn<uint32_t>("window");
    QTest::addColumn<uint32_t>("offset");
    QTest::addColumn<int>("expected"); // ROM offset it repeats, or -1 for open bus

    // The ROM in the test function is 0x2000 bytes, so a 0x8000 window holds four copies: offset
    // 0x2010 repeats 0x10, and 0x7FFF repeats 0x1FFF.
    const uint32_t size = 0x2000;
    QTest::newRow("inside the ROM") << 0x8000u << 0x1234u << 0x1234;
    QTest::newRow("second copy") << 0x8000u << size + 0x10u << 0x10;
    QTest::newRow("last copy, last byte") << 0x8000u << 0x7FFFu << int(size - 1);
    QTest::newRow("past the window") << 0x8000u << 0x8000u << -1;
    QTest::newRow("no mirror") << 0u << size << -1;
    // A window smaller than the ROM, here 0x1000, gives no copies, so offset 0x2004 past the ROM
    // is open bus.
    QTest::newRow("window within the ROM") << size / 2 << size + 4 << -1;
}

void VirtualReaderTest::romMirrorsUpToItsWindow()
{
    QFETCH(uint32_t, window);
    QFETCH(uint32_t, offset);
    QFETCH(int, expected);
    std::vector<uint8_t> rom(0x2000);
    // Adding i >> 8 shifts each 256-byte page by its index, so a byte taken from the wrong page
    // compares unequal.
    for (std::size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 7 + (i >> 8));
    sim::ReaderModel reader(rom);
    reader.set_rom_mirror(window);
    const uint32_t address = sim::kRomBase + offset;
    const uint8_t want = expected < 0 ? sim::open_bus_byte(address) : rom[expected];
    QCOMPARE(reader.bus_byte(address), want);

    // A transfer across the ROM's end and across the window's end sees the same bytes.
    const uint32_t from = offset >= 8 ? offset - 8 : 0;
    // Starting eight bytes early makes the 16-byte transfer cross the tested address, such as the
    // ROM's end at 0x2000 or the window's end at 0x8000; offsets below 8 start at 0.
    const std::vector<uint8_t> bytes = readAt(reader, sim::kRomBase + from, 16);
    QCOMPARE(bytes.size(), size_t(16));
    for (uint32_t i = 0; i < 16; ++i)
        QCOMPARE(bytes[i], reader.bus_byte(sim::kRomBase + from + i));
}

void VirtualReaderTest::badBlocksAreRejectedAndNotCarriedOut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const std::vector<uint8_t> good = stamped(writeMemoryBlock(0x08000000, 16, 0x77));
    auto bytes = [](const std::vector<uint8_t> &b) {
        return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
    };
    std::vector<uint8_t> noMarker = good;
    noMarker[0] = 0x5B;
    std::vector<uint8_t> badCrc = good;
    // Byte 511 is the last of the block's two CRC bytes, so one flipped bit fails the check.
    badCrc[511] ^= 1;
    // Edited before stamped, so the CRC matches the changed byte and only the group field is
    // wrong.
    std::vector<uint8_t> unknownGroup = writeMemoryBlock(0x08000000, 16, 0x77);
    unknownGroup[1] = 0x20;
    std::vector<uint8_t> unknownCommand = writeMemoryBlock(0x08000000, 16, 0x77);
    unknownCommand[2] = 0x03;
    std::vector<uint8_t> junkAfterData = writeMemoryBlock(0x08000000, 16, 0x77);
    // Data starts at byte 9, so byte 25 is the first byte after the 16 declared ones and must be
    // zero.
    junkAfterData[9 + 16] = 1;

    QTest::newRow("marker") << bytes(noMarker) << "missing 0x5A marker";
    QTest::newRow("crc") << bytes(badCrc) << "CRC mismatch";
    QTest::newRow("group") << bytes(stamped(unknownGroup)) << "unknown command group";
    QTest::newRow("command") << bytes(stamped(unknownCommand)) << "unknown command";
    // 512 data bytes cannot fit beside the 9-byte header and the CRC in a 512-byte block.
    QTest::newRow("declares 512")
            << bytes(stamped(writeMemoryBlock(0x08000000, 512, 0x77)))
            << "WriteMemory: declared length exceeds the block";
    QTest::newRow("junk after data")
            << bytes(stamped(junkAfterData)) << "WriteMemory: bytes after the data not zero";
    QTest::newRow("partial block") << bytes(good).left(300) << "incomplete block";
}

void VirtualReaderTest::badBlocksAreRejectedAndNotCarriedOut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    sim::ReaderModel reader({}, std::vector<uint8_t>(64, 0));
    // Each case must give exactly one rejection that holds the reason and every byte sent, with no
    // command accepted and the 64-byte SRAM still all zero.
    sendRaw(reader, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const auto rejected = reader.rejected_blocks();
    QCOMPARE(rejected.size(), size_t(1));
    QCOMPARE(QString::fromStdString(rejected[0].reason), reason);
    QCOMPARE(rejected[0].bytes.size(), size_t(bytes.size()));
    QVERIFY(reader.accepted_commands().empty());
    QCOMPARE(reader.sram(), std::vector<uint8_t>(64, 0));
}

void VirtualReaderTest::writeMemoryHonoursDeclaredCount()
{
    sim::ReaderModel reader({}, std::vector<uint8_t>(1024, 0));
    std::vector<uint8_t> both = stamped(writeMemoryBlock(0x08000010, 501, 0x11));
    const auto second = stamped(writeMemoryBlock(0x080003FE, 4, 0x22)); // runs off the end
    both.insert(both.end(), second.begin(), second.end());
    sendRaw(reader, both);
    QVERIFY(reader.rejected_blocks().empty());
    const auto sram = reader.sram();
    // The zero bytes at 0x0F and at 0x10 + 501 = 0x205 show that the write covers exactly
    // 0x10..0x204.
    QCOMPARE(sram[0x0F], uint8_t(0));
    QVERIFY(std::all_of(sram.begin() + 0x10, sram.begin() + 0x10 + 501,
                        [](uint8_t b) { return b == 0x11; }));
    QCOMPARE(sram[0x10 + 501], uint8_t(0));
    // The second block's first two bytes fill 0x3FE and 0x3FF, the last of the 1024, and running
    // past the end does not get the block rejected.
    QCOMPARE(sram[0x3FE], uint8_t(0x22));
    QCOMPARE(sram[0x3FF], uint8_t(0x22));
    QCOMPARE(reader.accepted_commands().size(), size_t(2));
    QCOMPARE(reader.accepted_commands()[0].count, 501u);
}

void VirtualReaderTest::corruptionFaultAltersWrittenBytes()
{
    sim::ReaderModel reader({}, std::vector<uint8_t>(256, 0));
    sim::ReaderFaults faults;
    // With this setting, the 0x40 bytes written at 0x20 and 0x21 read back as 0x41, while 0x1F and
    // 0x22 keep 0x40.
    faults.corrupt_save = {0x20, 2, 0x01};
    reader.set_faults(faults);
    sendRaw(reader, stamped(writeMemoryBlock(0x08000000, 64, 0x40)));
    const auto sram = reader.sram();
    QCOMPARE(sram[0x1F], uint8_t(0x40));
    QCOMPARE(sram[0x20], uint8_t(0x41));
    QCOMPARE(sram[0x21], uint8_t(0x41));
    QCOMPARE(sram[0x22], uint8_t(0x40));
}

void VirtualReaderTest::unplugAfterBytes()
{
    sim::VirtualPlatform platform;
    auto reader = platform.add_reader("/media/n64", std::vector<uint8_t>(8192, 1));
    sim::ReaderFaults faults;
    faults.unplug_after_bytes = 3000;
    reader->set_faults(faults);
    // find_device and read_dump_at below are expected to reach this platform through seam while it
    // is in scope.
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(find_device("c:"));
    std::vector<uint8_t> buffer(2048);
    QCOMPARE(read_dump_at(0, buffer.data(), 2048), 2048u);
    // The reader drops after 3000 bytes: 2048 arrive, then 3000 - 2048 = 952, then nothing, and
    // its volume disappears.
    QCOMPARE(read_dump_at(0, buffer.data(), 2048), 952u);
    QCOMPARE(read_dump_at(0, buffer.data(), 2048), 0u);
    QVERIFY(platform.candidate_volumes(std::string()).empty());
    QVERIFY(!find_device("c:"));
}

void VirtualReaderTest::cartImageHeader()
{
    sim::CartSpec cartSpec;
    cartSpec.size = 64 * 1024;
    cartSpec.title = "SIM TITLE";
    cartSpec.game_code = "NXYP";
    cartSpec.version = 2;
    const auto image = sim::make_cart(cartSpec);
    QCOMPARE(image.size(), size_t(64 * 1024));
    // The image starts with this big-endian word. The title is padded with spaces to 20 bytes at
    // 0x20, the game code sits at 0x3B and the version at 0x3F.
    QCOMPARE(be32(image, 0), 0x80371240u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(image.data()) + 0x20, 20),
             QByteArray("SIM TITLE           "));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(image.data()) + 0x3B, 4),
             QByteArray("NXYP"));
    QCOMPARE(image[0x3F], uint8_t(2));
    QCOMPARE(sim::make_cart(cartSpec), image); // deterministic
    cartSpec.seed += 1;
    QVERIFY(sim::make_cart(cartSpec) != image);
}

void VirtualReaderTest::cartBootCodeMatchesEachCic()
{
    for (const int cic : {6101, 6102, 6103, 6105, 6106, 7101, 7102, 7103, 7105, 7106}) {
        sim::CartSpec cartSpec;
        cartSpec.size = 4096;
        cartSpec.cic = cic;
        const auto image = sim::make_cart(cartSpec);
        // The boot code fills 0x40 up to 0x1000, 0xFC0 bytes, and its CRC-32 must equal the value
        // that boot_code_crc32 gives for the cic.
        QCOMPARE(sim::crc32(image.data() + 0x40, 0x1000 - 0x40), sim::boot_code_crc32(cic));
    }
    QCOMPARE(sim::crc32(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
    QVERIFY(!sim::is_known_cic(6104));
}

void VirtualReaderTest::cartCheckValues()
{
    sim::CartSpec cartSpec;
    // 0x101000 is 1 MiB plus 0x1000, so the flipped last byte lies inside the checked range and
    // the byte pushed after it lies outside.
    cartSpec.size = 0x101000;
    for (const int cic : {6102, 6103, 6105, 6106}) {
        cartSpec.cic = cic;
        auto image = sim::make_cart(cartSpec);
        const sim::CheckValues values = sim::boot_check_values(image, cic);
        QCOMPARE(be32(image, 0x10), values.crc1);
        QCOMPARE(be32(image, 0x14), values.crc2);
        // Only the checked range counts.
        image[0x101000 - 1] ^= 1;
        const sim::CheckValues changed = sim::boot_check_values(image, cic);
        QVERIFY(changed.crc1 != values.crc1 || changed.crc2 != values.crc2);
        image.push_back(0x55);
        QCOMPARE(sim::boot_check_values(image, cic).crc1, changed.crc1);
    }

    // Given check values are written into the header as they are instead of being computed.
    cartSpec.crc1 = 0xDCBC50D1;
    cartSpec.crc2 = 0x09FD1AA3;
    cartSpec.size = 8192;
    const auto forced = sim::make_cart(cartSpec);
    QCOMPARE(be32(forced, 0x10), 0xDCBC50D1u);
    QCOMPARE(be32(forced, 0x14), 0x09FD1AA3u);
}

QTEST_GUILESS_MAIN(VirtualReaderTest)
#include "reader_model_test.moc"
