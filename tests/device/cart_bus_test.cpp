/*
 * Tests the cart bus calls against a virtual reader that is plugged in afresh for each test, with
 * a 128 KiB ROM and a 32 KiB patterned save. Each test calls session_start, cart_set_address,
 * cart_read, save_write_blocks or a CartCommandBatch and checks three things. These are the
 * command blocks the model received, the platform's file events (path, offset, length), and the
 * model's bus address and save contents. init clears the events that device discovery produced, so
 * each test counts only its own file accesses.
 */
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

#include "device/cart_bus.h"
#include "device/cart_command_batch.h"
#include "device/command_block.h"
#include "device/transport.h"
#include "tests/support/virtual_reader_fixture.h"

namespace {

// Both the fixture's save contents and a full save read use this size; 32768 / 256 gives the 128
// blocks of the "whole save" row.
constexpr uint32_t kSaveSize = 32768;

// Decodes four bytes least significant first, e.g. 00 00 00 10 gives 0x10000000; at must point to
// four readable bytes.
uint32_t le32(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// (i * 131 + seed) repeats every 256 bytes, and the i >> 8 term changes the pattern in each
// following 256-byte chunk, so a chunk written at the wrong payload offset shows up as a mismatch.
std::vector<uint8_t> pattern(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 8));
    return bytes;
}

} // namespace

class CartBusTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionStartOpens();
    void setAddressBlock();
    void cartReadSetsAddressOnlyForSaveBase_data();
    void cartReadSetsAddressOnlyForSaveBase();
    void shortSaveReadStillReadsOneKilobyte();
    void saveWriteLayout();
    void saveWriteBlockCountsAndNoBytesLost_data();
    void saveWriteBlockCountsAndNoBytesLost();
    void saveWriteOfNothing();
    void failedCommandWriteShowsAsZero();
    void batchLeavesInOneWriteAndReadOnceReadsWhereTheBusStands();

private:
    // Kept so that reads served from the ROM can be compared against it.
    std::vector<uint8_t> rom_;
    std::unique_ptr<enginetest::VirtualReader> reader_;
};

void CartBusTest::init()
{
    rom_ = enginetest::makeRom(128 * 1024);
    reader_ = std::make_unique<enginetest::VirtualReader>();
    // The save is seeded with 7; the batch test rebuilds the same pattern as its starting point.
    reader_->plugIn("/media/n64", rom_, pattern(kSaveSize, 7));
    QVERIFY(find_device("c:"));
    reader_->platform.clear_events();
}

// Runs after every test, so no test may leave a block the model refused.
void CartBusTest::cleanup()
{
    QVERIFY(reader_->model->rejected_blocks().empty());
    reader_.reset();
}

void CartBusTest::sessionStartOpens()
{
    // Success is reported as the bytes written, one 512-byte command block; after unplug the same
    // call reports 0.
    QCOMPARE(session_start(), 512u);

    std::vector<uint8_t> expected(kCommandBlockSize, 0);
    expected[0] = 0x5A;
    expected[1] = 0x10;
    expected[2] = 0x01;
    expected[510] = 0xB3;
    expected[511] = 0x7F;
    QCOMPARE(reader_->model->command_files().back(), expected);
    // Opening the session leaves the bus at the ROM base, which later reads without a SetAddress
    // rely on.
    QCOMPARE(reader_->model->bus_address(), 0x10000000u);

    reader_->model->unplug();
    QCOMPARE(session_start(), 0u);
}

void CartBusTest::setAddressBlock()
{
    QCOMPARE(cart_set_address(0x10000000), 512u);
    std::vector<uint8_t> expected(kCommandBlockSize, 0);
    // The address sits least significant first in bytes 3 to 6: 0x10000000 becomes 00 00 00 10.
    const uint8_t head[] = {0x5A, 0x10, 0x02, 0x00, 0x00, 0x00, 0x10};
    std::memcpy(expected.data(), head, sizeof head);
    expected[510] = 0xFE;
    expected[511] = 0x77;
    QCOMPARE(reader_->model->command_files().back(), expected);

    QCOMPARE(cart_set_address(0x12345678), 512u);
    QCOMPARE(reader_->model->bus_address(), 0x12345678u);
}

// Only the exact save base triggers a SetAddress; being off by one byte or by 0x200 does not.
void CartBusTest::cartReadSetsAddressOnlyForSaveBase_data()
{
    QTest::addColumn<uint32_t>("address");
    QTest::addColumn<bool>("setsAddress");
    QTest::newRow("save base") << 0x08000000u << true;
    QTest::newRow("save base + 0x200") << 0x08000200u << false;
    QTest::newRow("save base + 1") << 0x08000001u << false;
    QTest::newRow("ROM base") << 0x10000000u << false;
    QTest::newRow("zero") << 0u << false;
}

void CartBusTest::cartReadSetsAddressOnlyForSaveBase()
{
    QFETCH(uint32_t, address);
    QFETCH(bool, setsAddress);
    // Events are cleared after session_start, so the count covers only cart_read: a CMD.CMD write
    // plus the DUMP.ROM read, or the read alone.
    QCOMPARE(session_start(), 512u);
    reader_->platform.clear_events();

    std::vector<uint8_t> buffer(kSaveSize);
    QCOMPARE(cart_read(address, buffer.data(), kSaveSize), kSaveSize);

    const auto events = reader_->platform.events();
    QCOMPARE(events.size(), size_t(setsAddress ? 2 : 1));
    if (setsAddress) {
        QCOMPARE(events[0].path, std::string("/media/n64/CMD.CMD"));
        const auto block = reader_->model->command_files().back();
        QCOMPARE(block[2], uint8_t(0x02));
        QCOMPARE(le32(block.data() + 3), 0x08000000u);
        QCOMPARE(buffer, reader_->model->sram());
    } else {
        // The address is not passed on: the data comes from where OpenSession left the bus.
        QVERIFY(std::equal(buffer.begin(), buffer.end(), rom_.begin()));
    }
    // In both cases the dump is read from offset 0 for the full length; the bus address alone
    // decides where the data comes from.
    QCOMPARE(events.back().path, std::string("/media/n64/DUMP.ROM"));
    QCOMPARE(events.back().offset, 0u);
    QCOMPARE(events.back().length, kSaveSize);
}

// No session_start here, so the read works from the state init left.
void CartBusTest::shortSaveReadStillReadsOneKilobyte()
{
    std::vector<uint8_t> buffer(512);
    QCOMPARE(cart_read(0x08000000, buffer.data(), 512), 512u);
    const auto sram = reader_->model->sram();
    QVERIFY(std::equal(buffer.begin(), buffer.end(), sram.begin()));
    // Only 512 bytes are asked for, yet the dump read is 1024 bytes and the bus advances by 1024;
    // only the first 512 reach the buffer.
    QCOMPARE(reader_->platform.events().back().length, 1024u);
    QCOMPARE(reader_->model->bus_address(), 0x08000000u + 1024);
}

void CartBusTest::saveWriteLayout()
{
    const std::vector<uint8_t> data = pattern(512, 99);
    // 512 data bytes need two blocks of 256, so 1024 bytes of command file go out in a single
    // write event.
    QCOMPARE(save_write_blocks(0x08000000, data.data(), 512), 1024u);

    const auto events = reader_->platform.events();
    QCOMPARE(events.size(), size_t(1));
    const auto file = reader_->model->command_files().back();
    QCOMPARE(file.size(), size_t(1024));
    // Each block carries the header bytes, the target address at 3..6, the count at 7..8, the
    // payload from 9, zero padding up to 509 and the CRC at 510..511 with the high byte first.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint8_t *block = file.data() + k * kCommandBlockSize;
        QCOMPARE(block[0], uint8_t(0x5A));
        QCOMPARE(block[1], uint8_t(0x10));
        QCOMPARE(block[2], uint8_t(0x04));
        // The address advances by one payload per block, so block 1 targets 0x08000100.
        QCOMPARE(le32(block + 3), 0x08000000u + k * kWriteMemoryPayload);
        QCOMPARE(block[7], uint8_t(0x00)); // 256 data bytes, little-endian
        QCOMPARE(block[8], uint8_t(0x01));
        QVERIFY(std::equal(block + 9, block + 9 + 256, data.begin() + k * 256));
        QVERIFY(std::all_of(block + 9 + 256, block + 510, [](uint8_t b) { return b == 0; }));
        const uint16_t crc = block_crc16(block, kCommandBlockSize);
        QCOMPARE(block[510], uint8_t(crc >> 8));
        QCOMPARE(block[511], uint8_t(crc & 0xFF));
    }
}

// Blocks are length divided by 256, rounded up: 700 bytes give 256 + 256 + 188, i.e. 3 blocks.
void CartBusTest::saveWriteBlockCountsAndNoBytesLost_data()
{
    QTest::addColumn<uint32_t>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("blocks");
    QTest::newRow("1 byte") << 0u << 1 << 1;
    QTest::newRow("256") << 0u << 256 << 1;
    QTest::newRow("257") << 0u << 257 << 2;
    QTest::newRow("700 in the middle") << 0x300u << 700 << 3;
    QTest::newRow("1024") << 0u << 1024 << 4;
    QTest::newRow("whole save") << 0u << int(kSaveSize) << 128;
}

void CartBusTest::saveWriteBlockCountsAndNoBytesLost()
{
    QFETCH(uint32_t, offset);
    QFETCH(int, length);
    QFETCH(int, blocks);

    // A snapshot of the save, so bytes outside the written range are checked to be unchanged.
    const std::vector<uint8_t> before = reader_->model->sram();
    // Exactly `length` bytes on the heap, so that a read past the end trips the sanitizer.
    const std::vector<uint8_t> data = pattern(length, offset + 1);
    const uint32_t written = save_write_blocks(0x08000000 + offset, data.data(), length);
    QCOMPARE(written, uint32_t(blocks) * 512);

    const auto events = reader_->platform.events();
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].length, written);

    std::vector<uint8_t> expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + offset);
    QCOMPARE(reader_->model->sram(), expected);

    // The last block declares only what it carries.
    const auto file = reader_->model->command_files().back();
    const uint8_t *last = file.data() + file.size() - kCommandBlockSize;
    // For 700 bytes the tail is 700 - 2 * 256 = 188, which must equal the count in bytes 7..8 of
    // the last block.
    const uint32_t tail = uint32_t(length) - uint32_t(blocks - 1) * kWriteMemoryPayload;
    QCOMPARE(uint32_t(last[7]) | uint32_t(last[8]) << 8, tail);

    // Read back through the bus as an operation would.
    std::vector<uint8_t> readBack(kSaveSize);
    QCOMPARE(cart_read(0x08000000, readBack.data(), kSaveSize), kSaveSize);
    QCOMPARE(readBack, expected);
}

void CartBusTest::saveWriteOfNothing()
{
    const uint8_t data[1] = {0x42};
    // Zero and negative lengths both return 0 and send no command.
    for (const int length : {0, -1, -512}) {
        QCOMPARE(save_write_blocks(0x08000000, data, length), 0u);
        QVERIFY(reader_->model->command_files().back().empty());
    }
    QVERIFY(reader_->model->accepted_commands().empty());
}

// With command writes failing, each call reports 0 instead of a byte count, and the save stays as
// it was.
void CartBusTest::failedCommandWriteShowsAsZero()
{
    sim::ReaderFaults faults;
    faults.fail_command_writes = true;
    reader_->model->set_faults(faults);
    const std::vector<uint8_t> before = reader_->model->sram();
    const std::vector<uint8_t> data = pattern(512, 3);
    QCOMPARE(session_start(), 0u);
    QCOMPARE(cart_set_address(0x08000000), 0u);
    QCOMPARE(save_write_blocks(0x08000000, data.data(), 512), 0u);
    QCOMPARE(reader_->model->sram(), before);
}

// Commands of a batch reach the reader in one write and are carried out in order; the one
// transfer after them starts where the last SetAddress placed the bus.
void CartBusTest::batchLeavesInOneWriteAndReadOnceReadsWhereTheBusStands()
{
    QCOMPARE(session_start(), 512u);
    reader_->platform.clear_events();
    const std::vector<uint8_t> data = pattern(300, 5);
    CartCommandBatch batch;
    // The batch is one WriteWord block, two WriteMemory blocks (256 bytes at 0x08000100, 44 at
    // 0x08000200) and one SetAddress block, giving 4 * 512 bytes.
    batch.writeWord(0x08000010, 0xE1000000);
    batch.writeMemory(0x08000100, data.data(), uint32_t(data.size()));
    batch.setAddress(0x0800000E);
    QCOMPARE(batch.size(), 4u * 512);
    QCOMPARE(cart_send_batch(batch), 4u * 512);

    std::vector<uint8_t> expected = pattern(kSaveSize, 7);
    // The word 0xE1000000 lands in the save most significant byte first, as E1 00 00 00 at 0x10.
    std::copy_n(std::begin({0xE1, 0x00, 0x00, 0x00}), 4, expected.begin() + 0x10);
    std::copy(data.begin(), data.end(), expected.begin() + 0x100);
    QCOMPARE(reader_->model->sram(), expected);
    auto commands = reader_->model->accepted_commands();
    QCOMPARE(commands.size(), size_t(1 + 4));   // OpenSession, then the batch
    commands.erase(commands.begin());
    QCOMPARE(commands[0].address, 0x08000010u);
    // Entry 2 is the second WriteMemory block: it starts 256 bytes after 0x08000100 and carries
    // the remaining 300 - 256 = 44 bytes.
    QCOMPARE(commands[2].address, 0x08000200u);
    QCOMPARE(commands[2].count, 44u);
    // The last command is the SetAddress, with the same command byte 0x02 that cart_set_address
    // sends.
    QCOMPARE(commands[3].command, uint8_t(0x02));

    uint8_t status[8] = {};
    QCOMPARE(cart_read_once(status, 8), 8u);
    // The eight bytes start at 0x0E, where the batch's SetAddress left the bus.
    QVERIFY(std::equal(status, status + 8, expected.begin() + 0x0E));
    const auto events = reader_->platform.events();
    // Two events: the single batch write of 2048 bytes, then the dump read.
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events[0].length, 4u * 512);
    QCOMPARE(events[1].path, std::string("/media/n64/DUMP.ROM"));

    // Nothing of that transfer is left for the next read.
    std::vector<uint8_t> next(16);
    QCOMPARE(cart_read(0x08000000, next.data(), 16), 16u);
    // A new read at the save base returns save bytes 0..15, not leftovers from the 1 KiB transfer
    // that cart_read_once made.
    QVERIFY(std::equal(next.begin(), next.end(), expected.begin()));
}

QTEST_GUILESS_MAIN(CartBusTest)
#include "cart_bus_test.moc"
