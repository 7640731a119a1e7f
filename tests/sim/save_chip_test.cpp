/*
 * Checks how sim::ReaderModel presents each save memory on the bus: plain SRAM, banked SRAM, a
 * FlashRAM driven by command words, and none. The helpers talk to the FlashRAM as software would.
 * They send each command as a 4-byte WriteMemory to 0x08010000 and read an 8-byte status at
 * 0x08000000 after 0xE1000000. The flash tests rely on call order: erase and program need their
 * full word sequences, and the chip stays busy for some status polls or some time after each.
 */
#include <QtTest>

#include <memory>
#include <vector>

#include "sim/flash_ram_chip.h"
#include "sim/n64sim.h"
#include "sim/sram_chip.h"
#include "tests/support/reader_blocks.h"

using namespace simtest;

namespace {

// i >> 9 shifts each 512-byte block by one, so blocks differ, while within one block the bytes
// repeat every 256; with seed 1, byte 0 is 0x01 and byte 512 is 0x02.
std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 13 + (i >> 9));
    return bytes;
}

void flashCommand(sim::ReaderModel &reader, uint32_t word)
{
    sendRaw(reader, writeMemory(0x08010000, {uint8_t(word >> 24), uint8_t(word >> 16),
                                             uint8_t(word >> 8), uint8_t(word)}));
}

// 0xE1000000 selects status mode. The 8 bytes then read at 0x08000000 hold a status word and the
// chip id. Each call is one poll and is recorded as a command.
std::vector<uint8_t> flashStatus(sim::ReaderModel &reader)
{
    flashCommand(reader, 0xE1000000);
    return readAt(reader, 0x08000000, 8);
}

// The ROM is 4 KiB of zeros, and array, possibly empty, becomes the FlashRAM contents.
std::shared_ptr<sim::ReaderModel> flashReader(std::vector<uint8_t> array,
                                              sim::FlashRamOptions options = {})
{
    return std::make_shared<sim::ReaderModel>(
            std::vector<uint8_t>(4096, 0),
            std::make_unique<sim::FlashRamChip>(std::move(array), options));
}

std::vector<uint8_t> bytesOf(uint32_t a, uint32_t b)
{
    return {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
            uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
}

} // namespace

class SaveChipTest : public QObject {
    Q_OBJECT

private slots:
    void bankedSramMirrorsEachBankThroughItsWindow();
    void sramAnswersThroughTheWholeDomain();
    void noSaveMemoryIsOpenBus();
    void flashStatusIdentifiesTheChip_data();
    void flashStatusIdentifiesTheChip();
    void flashEraseAndProgramLikeTheChip();
    void flashCommandsNeedTheirWholeSequence();
    void busyFlashAnswersInItsFormAndIgnoresCommands_data();
    void busyFlashAnswersInItsFormAndIgnoresCommands();
    void flashBusyByTimeAndForGood();
    void flashCanStartInReadMode();
    void flashMx29l1100ReadsAtHalvedAddresses();
    void saveImagesKeepTheirSize_data();
    void saveImagesKeepTheirSize();
};

void SaveChipTest::bankedSramMirrorsEachBankThroughItsWindow()
{
    // kBankedSramSize is three 32 KiB banks, and bank b answers in its own 0x40000 window at
    // 0x08000000 + b * 0x40000.
    std::vector<uint8_t> image = pattern(sim::kBankedSramSize, 1);
    sim::ReaderModel reader(std::vector<uint8_t>(4096, 0),
                            sim::make_save_chip(sim::SaveKind::BankedSram, image));
    QCOMPARE(reader.save_kind(), sim::SaveKind::BankedSram);

    // A linear read of 96 KiB from the first bank sees that bank three times.
    const std::vector<uint8_t> linear = readAt(reader, 0x08000000, sim::kBankedSramSize);
    // The first window repeats its 32 KiB bank through all 0x40000 bytes, so 96 KiB read from its
    // start hold bank 0 three times.
    for (int copy = 0; copy < 3; ++copy)
        QVERIFY(std::equal(image.begin(), image.begin() + 0x8000, linear.begin() + copy * 0x8000));
    for (uint32_t bank = 0; bank < 3; ++bank) {
        const std::vector<uint8_t> bytes = readAt(reader, 0x08000000 + bank * 0x40000, 0x8000);
        QVERIFY(std::equal(bytes.begin(), bytes.end(), image.begin() + bank * 0x8000));
    }
    // The fourth window, 0x080C0000, has no bank. The four windows span 0x100000 and repeat, so
    // 0x08140000 below is window 1 again and shows bank 1, image bytes 0x8000..0xFFFF.
    QCOMPARE(reader.bus_byte(0x080C0000), sim::open_bus_byte(0x080C0000));
    // The four windows repeat through domain 2.
    QCOMPARE(readAt(reader, 0x08140000, 0x8000),
             std::vector<uint8_t>(image.begin() + 0x8000, image.begin() + 0x10000));

    // WriteMemory lands in the bank whose window it addresses, also through the mirror.
    sendRaw(reader, stamped(writeMemoryBlock(0x08040010, 4, 0xA1)));
    // 0x08040010 above is offset 0x10 of window 1, image byte 0x8010. 0x08088020 is offset 0x8020
    // of window 2, which wraps to 0x20 of bank 2, image byte 0x10020.
    sendRaw(reader, stamped(writeMemoryBlock(0x08088000 + 0x20, 2, 0xB2))); // bank 2, mirrored
    QVERIFY(reader.rejected_blocks().empty());
    std::fill(image.begin() + 0x8010, image.begin() + 0x8014, 0xA1);
    std::fill(image.begin() + 0x10020, image.begin() + 0x10022, 0xB2);
    QCOMPARE(reader.sram(), image);
}

// Domain 2 decodes few address lines: a 32 KiB SRAM repeats up to 0x0FFFFFFF, so a FlashRAM
// command written to 0x08010000 lands on the SRAM's first bytes.
void SaveChipTest::sramAnswersThroughTheWholeDomain()
{
    const std::vector<uint8_t> image = pattern(sim::kSramSize, 4);
    sim::ReaderModel reader(std::vector<uint8_t>(4096, 0), image);
    // Each base is a multiple of the 32 KiB size, so every read starts at the image's first byte.
    for (const uint32_t base : {0x08008000u, 0x08010000u, 0x0FFF8000u})
        QCOMPARE(readAt(reader, base, sim::kSramSize), image);
    QCOMPARE(reader.bus_byte(0x10000000 + 4096), sim::open_bus_byte(0x10000000 + 4096));

    // 0x08010000 is a multiple of 0x8000, so the four command bytes overwrite SRAM bytes 0..3 and
    // nothing is rejected.
    flashCommand(reader, 0xE1000000);
    std::vector<uint8_t> expected = image;
    std::copy_n(std::begin({0xE1, 0x00, 0x00, 0x00}), 4, expected.begin());
    QCOMPARE(reader.sram(), expected);
    QCOMPARE(readAt(reader, 0x08000000, 4), (std::vector<uint8_t>{0xE1, 0x00, 0x00, 0x00}));
    QVERIFY(reader.rejected_blocks().empty());
}

void SaveChipTest::noSaveMemoryIsOpenBus()
{
    sim::ReaderModel reader(std::vector<uint8_t>(4096, 0), sim::make_save_chip(sim::SaveKind::None));
    // Without a save chip the write changes nothing, and the read gives open bus: the words at
    // 0x08000000 and 0x08000002 read as their low halves, 00 00 and 00 02.
    sendRaw(reader, stamped(writeMemoryBlock(0x08000000, 64, 0x11)));
    const std::vector<uint8_t> bytes = readAt(reader, 0x08000000, 4);
    QCOMPARE(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x02}));
    QVERIFY(reader.sram().empty());
    QVERIFY(reader.flash().empty());
}

void SaveChipTest::flashStatusIdentifiesTheChip_data()
{
    QTest::addColumn<uint32_t>("id");
    QTest::addColumn<int>("presence");
    QTest::addColumn<QByteArray>("expected");

    using P = sim::FlashRamOptions::Presence;
    // A ready chip answers 0x11118001 and then its id, and an unknown id is echoed as set.
    auto status = [](uint32_t id) {
        const std::vector<uint8_t> b = bytesOf(0x11118001, id);
        return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
    };
    QTest::newRow("MX29L1100") << sim::kFlashMx29l1100 << int(P::Chip) << status(0x00C2001E);
    QTest::newRow("MX29L1101") << sim::kFlashMx29l1101 << int(P::Chip) << status(0x00C2001D);
    QTest::newRow("MN63F81MPN") << sim::kFlashMn63f81mpn << int(P::Chip) << status(0x003200F1);
    QTest::newRow("8E") << sim::kFlashMx29l1100kc8e << int(P::Chip) << status(0x00C2008E);
    QTest::newRow("unknown") << 0x12345678u << int(P::Chip) << status(0x12345678);
    // Without a chip the status read sees open bus, the low halves of 0x08000000, ...002, ...004
    // and ...006, or all 0xFF when pulled up.
    QTest::newRow("no chip, open bus")
            << sim::kFlashMx29l1101 << int(P::NoChipOpen)
            << QByteArray::fromHex("0000000200040006");
    QTest::newRow("no chip, pulled up")
            << sim::kFlashMx29l1101 << int(P::NoChipFF) << QByteArray(8, char(0xFF));
}

void SaveChipTest::flashStatusIdentifiesTheChip()
{
    QFETCH(uint32_t, id);
    QFETCH(int, presence);
    QFETCH(QByteArray, expected);
    sim::FlashRamOptions options;
    options.chip_id = id;
    options.presence = sim::FlashRamOptions::Presence(presence);
    auto reader = flashReader({}, options);
    const std::vector<uint8_t> status = flashStatus(*reader);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(status.data()), int(status.size())),
             expected);
    QVERIFY(reader->rejected_blocks().empty());
}

void SaveChipTest::flashEraseAndProgramLikeTheChip()
{
    const std::vector<uint8_t> original = pattern(sim::kFlashRamSize, 3);
    auto reader = flashReader(original);
    QCOMPARE(reader->flash(), original);

    // Erase the sector of page 130 (sector 1: bytes 0x4000..0x7FFF).
    for (const uint32_t word : {0x4B000000u | 130, 0x78000000u, 0xD2000000u})
        flashCommand(*reader, word);
    // Page 130 begins at 130 * 128 = 0x4100, inside sector 1. 0x4B chose the erase, 0x78 confirmed
    // it and 0xD2 carried it out.
    std::vector<uint8_t> expected = original;
    std::fill(expected.begin() + 0x4000, expected.begin() + 0x8000, 0xFF);
    QCOMPARE(reader->flash(), expected);
    // Busy for the first status reads after the erase, then ready.
    QCOMPARE(flashStatus(*reader), bytesOf(0x11118003, 0x00C2001D));
    // Busy shows as bit 1 of the first word, 0x11118003 against 0x11118001. With default options
    // the chip stays busy for two polls, so the third poll is ready.
    QCOMPARE(flashStatus(*reader), bytesOf(0x11118003, 0x00C2001D));
    QCOMPARE(flashStatus(*reader), bytesOf(0x11118001, 0x00C2001D));

    // Program page 130 (erased) and page 0 (not erased: bits only clear).
    const std::vector<uint8_t> page = pattern(128, 0x5A);
    for (const uint32_t target : {130u, 0u}) {
        // 0xB4 opens the page buffer, the 128 bytes written at 0x08000000 fill it, 0xA5 | page
        // names the target and 0xD2 programs it.
        flashCommand(*reader, 0xB4000000);
        sendRaw(*reader, writeMemory(0x08000000, page));
        flashCommand(*reader, 0xA5000000 | target);
        flashCommand(*reader, 0xD2000000);
        QCOMPARE(flashStatus(*reader), bytesOf(0x11118003, 0x00C2001D));
        QCOMPARE(flashStatus(*reader), bytesOf(0x11118003, 0x00C2001D));
        QCOMPARE(flashStatus(*reader), bytesOf(0x11118001, 0x00C2001D));
        // Programming ANDs the buffer into the page, so on the erased page 130 it leaves the
        // pattern, and on page 0 it only clears bits.
        for (uint32_t i = 0; i < 128; ++i)
            expected[target * 128 + i] &= page[i];
    }
    QCOMPARE(reader->flash(), expected);
    QVERIFY(std::equal(page.begin(), page.end(), expected.begin() + 130 * 128));

    // Read mode shows the array from 0x08000000.
    flashCommand(*reader, 0xF0000000);
    // After 0xF0 the bus shows the array, and sram() returns it too.
    QCOMPARE(readAt(*reader, 0x08000000, sim::kFlashRamSize), expected);
    QCOMPARE(reader->sram(), expected);
    QVERIFY(reader->rejected_blocks().empty());
    // 19 = 3 erase words + 3 polls + 2 × (0xB4, 0xA5, 0xD2 and 3 polls) + 0xF0. Page data sent
    // with writeMemory is not a command word, and 0x4B000082 is the erase of page 130.
    const std::vector<uint32_t> commands = reader->flash_commands();
    // erase, 3 polls, 2 programs with 3 polls each, read mode
    QCOMPARE(commands.size(), size_t(3 + 3 + 2 * (3 + 3) + 1));
    QCOMPARE(commands.front(), 0x4B000082u);
    QCOMPARE(commands.back(), 0xF0000000u);
}

void SaveChipTest::flashCommandsNeedTheirWholeSequence()
{
    const std::vector<uint8_t> original = pattern(sim::kFlashRamSize, 9);
    auto reader = flashReader(original);
    flashCommand(*reader, 0xD2000000);                    // nothing armed
    flashCommand(*reader, 0x4B000000);                    // erase chosen ...
    flashCommand(*reader, 0xD2000000);                    // ... but never confirmed by 78
    // The page buffer starts as all 0xFF, and ANDing 0xFF into page 5 leaves it unchanged.
    flashCommand(*reader, 0xA5000005);                    // program without a page buffer fill:
    flashCommand(*reader, 0xD2000000);                    // the buffer is still FF, no change
    sendRaw(*reader, writeMemory(0x08000000, {0x00, 0x00})); // not in page buffer mode
    flashCommand(*reader, 0x12345678);                    // unknown: recorded only
    QCOMPARE(reader->flash(), original);
    QCOMPARE(reader->flash_commands().back(), 0x12345678u);

    // A whole-chip erase, once the program is done.
    while (flashStatus(*reader) != bytesOf(0x11118001, 0x00C2001D)) {}
    // The program begun by 0xD2 above leaves the chip busy, and a busy chip ignores commands, so
    // the loop polls until it is ready. Then 0x3C selects a whole-chip erase, which 0x78 confirms
    // and 0xD2 carries out.
    for (const uint32_t word : {0x3C000000u, 0x78000000u, 0xD2000000u})
        flashCommand(*reader, word);
    QCOMPARE(reader->flash(), std::vector<uint8_t>(sim::kFlashRamSize, 0xFF));
}

void SaveChipTest::busyFlashAnswersInItsFormAndIgnoresCommands_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("busy");
    // A busy chip can show it in three ways: bit 1 of the first word set, its third byte cleared
    // from 0x80 to 0x00, or the id read as zero.
    QTest::newRow("bit 1") << int(sim::FlashBusyForm::StatusBit1)
                           << QByteArray::fromHex("1111800300C2001D");
    QTest::newRow("third byte") << int(sim::FlashBusyForm::StatusByte2)
                                << QByteArray::fromHex("1111000100C2001D");
    QTest::newRow("no id") << int(sim::FlashBusyForm::IdMissing)
                           << QByteArray::fromHex("1111800100000000");
}

// While busy the chip answers the status command in its form and ignores everything else:
// a program sent then changes nothing.
void SaveChipTest::busyFlashAnswersInItsFormAndIgnoresCommands()
{
    QFETCH(int, form);
    QFETCH(QByteArray, busy);
    sim::FlashRamOptions options;
    options.busy_form = sim::FlashBusyForm(form);
    // One busy poll: the first status read after the erase is busy, and the next is ready.
    options.busy_polls = 1;
    const std::vector<uint8_t> original = pattern(sim::kFlashRamSize, 6);
    auto reader = flashReader(original, options);
    // Page 0 selects sector 0, so bytes 0..0x3FFF become 0xFF.
    for (const uint32_t word : {0x4B000000u, 0x78000000u, 0xD2000000u})
        flashCommand(*reader, word);
    std::vector<uint8_t> expected = original;
    std::fill(expected.begin(), expected.begin() + 0x4000, 0xFF);

    // Busy: page buffer, data, program and read mode all go nowhere.
    flashCommand(*reader, 0xB4000000);
    sendRaw(*reader, writeMemory(0x08000000, std::vector<uint8_t>(128, 0x00)));
    flashCommand(*reader, 0xA5000000);
    flashCommand(*reader, 0xD2000000);
    flashCommand(*reader, 0xF0000000);
    const std::vector<uint8_t> status = flashStatus(*reader);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(status.data()), 8), busy);
    QCOMPARE(reader->flash(), expected);
    QCOMPARE(flashStatus(*reader), bytesOf(0x11118001, 0x00C2001D));
    // Ignored commands are still recorded: 3 erase words, 4 words sent while busy and 2 polls.
    QCOMPARE(reader->flash_commands().size(), size_t(3 + 4 + 2));
}

// A worn chip takes its time; a broken one never gets ready.
void SaveChipTest::flashBusyByTimeAndForGood()
{
    sim::FlashRamOptions options;
    options.busy_polls = 0;
    // There is no poll count. Instead the first erase stays busy for 300 ms and the second for
    // none, and hang_from 2 keeps the third busy for good.
    options.busy_times = {std::chrono::milliseconds(300), std::chrono::milliseconds(0)};
    options.hang_from = 2;
    auto reader = flashReader({}, options);
    const auto erase = [&] {
        for (const uint32_t word : {0x4B000000u, 0x78000000u, 0xD2000000u})
            flashCommand(*reader, word);
    };
    QElapsedTimer clock;
    clock.start();
    erase();
    QCOMPARE(flashStatus(*reader), bytesOf(0x11118003, 0x00C2001D));
    // QTRY_COMPARE_WITH_TIMEOUT repeats the status read for up to 5 s until it shows ready, which
    // the time check shows took at least 300 ms.
    QTRY_COMPARE_WITH_TIMEOUT(flashStatus(*reader), bytesOf(0x11118001, 0x00C2001D), 5000);
    QVERIFY(clock.elapsed() >= 300);
    erase();   // the second takes no time
    QCOMPARE(flashStatus(*reader), bytesOf(0x11118001, 0x00C2001D));
    erase();   // the third never ends
    for (int poll = 0; poll < 50; ++poll)
        QCOMPARE(flashStatus(*reader), bytesOf(0x11118003, 0x00C2001D));
}

void SaveChipTest::flashCanStartInReadMode()
{
    const std::vector<uint8_t> array = pattern(sim::kFlashRamSize, 8);
    sim::FlashRamOptions options;
    options.starts_in_read_mode = true;
    auto reader = flashReader(array, options);
    // With starts_in_read_mode the array is on the bus at once without 0xF0, and the status
    // command still works.
    QCOMPARE(readAt(*reader, 0x08000000, 16), std::vector<uint8_t>(array.begin(), array.begin() + 16));
    QCOMPARE(flashStatus(*reader), bytesOf(0x11118001, 0x00C2001D));
}

void SaveChipTest::flashMx29l1100ReadsAtHalvedAddresses()
{
    const std::vector<uint8_t> array = pattern(sim::kFlashRamSize, 5);
    sim::FlashRamOptions options;
    options.chip_id = sim::kFlashMx29l1100;
    auto reader = flashReader(array, options);
    flashCommand(*reader, 0xF0000000);
    // As the open dumpers read it: 0x08000000 + 64 * k gives the 128 bytes from 128 * k.
    for (const uint32_t k : {0u, 1u, 511u, 1023u}) {
        // For this id in read mode, bus offsets are doubled into the array: k = 511 reads bus
        // 0x08000000 + 0x7FC0 and gets array bytes from 0xFF80. An unhalved read at bus offset 128
        // gets array bytes from 256.
        const std::vector<uint8_t> bytes = readAt(*reader, 0x08000000 + 64 * k, 128);
        QVERIFY(std::equal(bytes.begin(), bytes.end(), array.begin() + 128 * k));
    }
    // One linear transfer from the start still gives the whole array.
    QCOMPARE(readAt(*reader, 0x08000000, sim::kFlashRamSize), array);
    // A client that does not halve reads the wrong part.
    QVERIFY(readAt(*reader, 0x08000000 + 128, 128)
            != std::vector<uint8_t>(array.begin() + 128, array.begin() + 256));
}

void SaveChipTest::saveImagesKeepTheirSize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("padding"); // byte the image is padded with, -1 none

    // SRAM keeps whatever size it is given. Banked SRAM becomes exactly 98304 bytes, padded with
    // 0xFF or cut; FlashRAM becomes 131072 bytes padded with 0xFF; none holds nothing.
    QTest::newRow("sram any size") << "sram" << 1000 << 1000 << -1;
    QTest::newRow("banked short") << "banked-sram" << 100 << 98304 << 0xFF;
    QTest::newRow("banked long") << "banked-sram" << 200000 << 98304 << -1;
    QTest::newRow("flash short") << "flash" << 0 << 131072 << 0xFF;
    QTest::newRow("none") << "none" << 500 << 0 << -1;
}

void SaveChipTest::saveImagesKeepTheirSize()
{
    QFETCH(QString, kind);
    QFETCH(int, given);
    QFETCH(int, size);
    QFETCH(int, padding);
    const std::optional<sim::SaveKind> parsed = sim::save_kind_from_name(kind.toStdString());
    QVERIFY(parsed);
    QCOMPARE(QString(sim::save_kind_name(*parsed)), kind);
    const std::vector<uint8_t> bytes = pattern(size_t(given), 2);
    const auto chip = sim::make_save_chip(*parsed, bytes);
    const std::vector<uint8_t> image = chip->contents();
    QCOMPARE(int(image.size()), size);
    // The comparison runs up to the shorter of the two, so a cut image must match the start of the
    // given bytes, and a padded one must match all of them.
    const std::size_t kept = std::min(image.size(), bytes.size());
    QVERIFY(std::equal(image.begin(), image.begin() + kept, bytes.begin()));
    if (padding >= 0)
        QVERIFY(std::all_of(image.begin() + kept, image.end(),
                            [&](uint8_t b) { return b == padding; }));
    QVERIFY(!sim::save_kind_from_name("eeprom"));
}

QTEST_GUILESS_MAIN(SaveChipTest)
#include "save_chip_test.moc"
