/*
 * Drives the main tab's Info button end to end against a simulated reader and checks three things:
 * the console transcript, the settings panel and the reader's command log. Each data row picks a
 * setup (working reader, no reader, failing command writes or truncated reads) and a ROM image
 * built with forced header check values, sometimes byte-swapped. info() plugs that image in,
 * presets the panel, clicks Info and waits for the conversation to end. It then compares what the
 * console gained, the panel's shown and stored options, and the commands the reader accepted.
 * Expected text is built from the constants at the top, so the application's wording must match
 * them exactly. A second test runs Info twice around an unplug to show that each press repeats the
 * whole sequence.
 */
#include "app/console.h"
#include "app/main_tab.h"
#include "cartridge/settings.h"
#include "engine/rom_header_lines.h"
#include "tests/app/console_text.h"
#include "tests/app/page_waits.h"
#include "tests/app/user_folders.h"
#include "tests/support/virtual_reader_fixture.h"

#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <memory>

// Info end to end: the Info button of the main tab against the in-process virtual reader,
// holding test cartridges whose header check values are forced to rows of the cartridge table.

namespace {

// kLabel and kFirmware are handed to the virtual reader and echoed back in kDeviceLines, so a
// change to one must be made in the other.
constexpr const char *kMount = "/media/n64";
constexpr const char *kLabel = "N64READER";
constexpr const char *kFirmware = "N64SIM FW 1.0.0";

const QStringList kDeviceLines{"--Device information--", "Driver label: N64READER",
                               "Device firmware: N64SIM FW 1.0.0", "", ""};

// Compared word for word with the console after a cartridge no table row matches, so the spelling
// must stay exactly as the application prints it.
const QStringList kMissLines{"Can not auto detect cartridge information.",
                             "Make sure:",
                             " 1.Insert a n64 cartridge.",
                             " 2.Turn off anti-virus software.",
                             " 3.Cartrodge damaged or dirty.",
                             " 4.Unknow cartridge(Try to set by yourself).",
                             " 5.Click <info> again to retry."};

// The panel as the user sees it before each Info: chosen so that every preset shows.
const QStringList kPanelBefore{"N64", "32 Mbit", "FLASH RAM", "8 K"};
// Same order as storedValues (ROM size, RAM type, RAM size): 4194304 bytes is 4 MiB, which the
// panel shows as "32 Mbit", and 8192 shows as "8 K".
const QList<int> kValuesBefore{4194304, 2, 8192};

// Reader plugs in a working cartridge; NoReader plugs nothing in; FailingCommands makes command
// writes fail; ShortReads truncates and then cuts off transfers.
enum class Setup { Reader, NoReader, FailingCommands, ShortReads };

struct Cartridge {
    uint32_t crc1 = 0;
    uint32_t crc2 = 0;
    std::string gameCode = "NTSE";
    // Every cartridge built in this file uses the three-field initialiser, so forced keeps its
    // default of true.
    bool forced = true; // false: check values computed, so no row matches
};

std::vector<uint8_t> makeRom(const Cartridge &cart)
{
    // Every image is 64 KiB, so headerLines below sees its first 0x1000 bytes.
    if (!cart.forced)
        return enginetest::makeRom(64 * 1024, cart.gameCode);
    return enginetest::makeRom(64 * 1024, cart.gameCode, cart.crc1, cart.crc2);
}

// Swaps each byte pair, so 80 37 becomes 37 80; an odd last byte stays where it is.
void swap16(std::vector<uint8_t> &rom)
{
    for (std::size_t i = 0; i + 1 < rom.size(); i += 2)
        std::swap(rom[i], rom[i + 1]);
}

// Reverses each four-byte group, so 80 37 12 40 becomes 40 12 37 80; up to three trailing bytes
// are left alone.
void swap32(std::vector<uint8_t> &rom)
{
    for (std::size_t i = 0; i + 3 < rom.size(); i += 4)
        std::reverse(rom.begin() + i, rom.begin() + i + 4);
}

// Finds the button by its exact caption and returns nullptr if no button has it.
QPushButton *infoButton(const MainTab &page)
{
    for (QPushButton *button : page.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Info"))
            return button;
    }
    return nullptr;
}

// One entry per combo box of the panel, in the order findChildren returns them, which the expected
// lists spell as system, ROM size, RAM type, RAM size.
QStringList shownOptions(const Settings *panel)
{
    QStringList texts;
    for (const QComboBox *list : panel->findChildren<QComboBox *>())
        texts << list->currentText();
    return texts;
}

QList<int> storedValues(Settings *panel)
{
    // Returns the values in the same order as the "values" column and kValuesBefore.
    return {panel->getRomSize(), panel->getEEPType(), panel->getRamSize()};
}

QStringList cartridgeLines(const QStringList &lines)
{
    return QStringList{"--N64 Cartridge information--"} + lines;
}

const QChar kGoldenEyeKana[] = {QChar(0x30B4), QChar(0x30FC), QChar(0x30EB), QChar(0x30C7),
                                QChar(0x30F3), QChar(0x30A2), QChar(0x30A4)};
// The seven kana characters make up the alternate title that the Japanese GoldenEye row expects
// after "Alt Name: ".
const QString kGoldenEyeJpnAltName = QString(kGoldenEyeKana, 7) + QStringLiteral(" 007");
const QString kSnowboardingTitle =
    QStringLiteral("1080") + QChar(0x00B0) + QStringLiteral(" Snowboarding (Euro)");

// After "Can not found dump device.": where the client looked and how to name a reader.
const QStringList kNoReaderLines{
    "No removable volume was found to search for the reader.",
    "If the reader is mounted elsewhere, choose its folder with File > Choose reader folder... "
    "(N64_READER_VOLUMES=/path/to/reader names folders to search before it)."};
// An EEPROM cartridge gets one sentence, the tool tip of the closed save buttons too.
const QString kEepromNote = QStringLiteral(
    "EEPROM saves are on the cartridge's serial line, which this reader cannot reach.");
// Info's header lines for `rom` as the cartridge delivers it in native order.
QStringList headerLines(const QByteArray &rom)
{
    // Caps the input at 0x1000 bytes, so a 64 KiB image yields the lines for its first 4 KiB, and
    // an empty array yields those for zero bytes.
    return rom_header_lines(reinterpret_cast<const uint8_t *>(rom.constData()),
                            std::size_t(std::min(rom.size(), 0x1000)));
}

// What the probe says of the 4 MiB test cartridges the table does not know.
const QString kProbeLine = QStringLiteral("ROM size 4 MiB: open bus from 0x10400000");
// What the save memory bus shows of the test's blank SRAM, and of no save memory at all.
const QString kBlankSeen = QStringLiteral(
    "Save memory on the bus: cannot tell (every byte reads 0xFF: a blank SRAM, a FlashRAM in read "
    "mode, or nothing).");
// Expected when the reader was plugged in with an empty save image, as in
// repeatedInfoRepeatsTheWholeSequence.
const QString kNothingSeen = QStringLiteral(
    "Save memory on the bus: nothing answers (open bus): no SRAM or FlashRAM the reader can "
    "reach.");
// Printed after the separator, through the notes column, for the rows whose cartridge no table row
// matches.
const QString kUnknownSave = QStringLiteral(
    "The save memory bus does not tell which save memory this cartridge has: choose the RAM type "
    "and RAM size in the settings panel before a save operation.");

// The GoldenEye USA report is reused by the native and 16-bit swapped rows and by the repeat test;
// kBlankSeen or kNothingSeen is appended separately because it depends on the save image.
const QStringList kGoldenEyeUsa = cartridgeLines(
    {"Title: 007 - GoldenEye (USA)", "Year: 1997", "Publisher: Nintendo",
     "Serial: NUS-NGEE-USA", "ROM Size: 12288KB", "RAM Type: EEP", "RAM Size: 512B",
     kEepromNote});

} // namespace

// Registers Setup with Qt's meta-type system, which QTest::addColumn<Setup> and QFETCH require.
Q_DECLARE_METATYPE(Setup)

class InfoCommandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void info_data();
    void info();
    void repeatedInfoRepeatsTheWholeSequence();

private:
    // No reader folder chosen by the user takes part in the search.
    UserFolders folders_;
};

void InfoCommandTest::initTestCase()
{
    // Should the seam ever be bypassed, the real system must not find a reader either.
    qputenv("N64_READER_VOLUMES", QByteArray("/nonexistent-n64-reader"));
}

void InfoCommandTest::info_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<QStringList>("lines");    // console paragraphs after the device lines
    QTest::addColumn<bool>("separator");
    QTest::addColumn<QStringList>("panel");    // shown options afterwards
    QTest::addColumn<QList<int>>("values");    // ROM size, RAM type, RAM size afterwards
    QTest::addColumn<QStringList>("notes");    // lines after the report

    // Converts an engine ROM vector into the QByteArray that the rom column holds; the int cast is
    // enough for the 4 MiB images used here.
    const auto bytes = [](const std::vector<uint8_t> &rom) {
        return QByteArray(reinterpret_cast<const char *>(rom.data()), int(rom.size()));
    };
    const auto rom = [&bytes](uint32_t crc1, uint32_t crc2, const char *code) {
        return bytes(makeRom({crc1, crc2, code}));
    };

    // Built once because the ROM and its native header lines are both needed, and the 16-bit
    // swapped row reuses the same header lines.
    const QByteArray goldenEye = rom(0xDCBC50D1, 0x09FD1AA3, "NGEE");
    // RAM type 1 shows "EEP" with an empty RAM size box: 12582912 bytes is 12288 KB, which the
    // panel shows as "96 Mbit".
    QTest::newRow("EEPROM: GoldenEye USA")
        << Setup::Reader << goldenEye << kGoldenEyeUsa + QStringList{kBlankSeen} + headerLines(goldenEye) << true
        << QStringList{"N64", "96 Mbit", "EEP", ""} << QList<int>{12582912, 1, 0}
        << QStringList();

    QTest::newRow("EEPROM, Japanese name")
        << Setup::Reader << rom(0xA24F4CF1, 0xA82327BA, "NGEJ")
        << cartridgeLines({"Title: 007 - GoldenEye (Jpn)", "Year: 1997", "Publisher: Nintendo",
                           "Alt Name: " + kGoldenEyeJpnAltName, "Serial: NUS-NGEJ-JPN",
                           "ROM Size: 12288KB", "RAM Type: EEP", "RAM Size: 512B", kEepromNote,
                           kBlankSeen}) + headerLines(rom(0xA24F4CF1, 0xA82327BA, "NGEJ"))
        << true << QStringList{"N64", "96 Mbit", "EEP", ""} << QList<int>{12582912, 1, 0}
        << QStringList();

    QTest::newRow("FlashRAM")
        << Setup::Reader << rom(0xBD8E206D, 0x98C35E1C, "NAFJ")
        << cartridgeLines({"Title: Doubutsu no Mori (Jpn)", "Year: 2001", "Publisher: Nintendo",
                           "Serial: NUS-NAFJ-JPN", "ROM Size: 16384KB", "RAM Type: FRAM",
                           "RAM Size: 131072B", kBlankSeen}) + headerLines(rom(0xBD8E206D, 0x98C35E1C, "NAFJ"))
        << true << QStringList{"N64", "128 Mbit", "FLASH RAM", "128 K"}
        << QList<int>{16777216, 2, 131072} << QStringList();

    QTest::newRow("SRAM")
        << Setup::Reader << rom(0x58FD3F25, 0xD92EAA8D, "NTEP")
        << cartridgeLines({"Title: " + kSnowboardingTitle, "Year: 1998", "Publisher: Nintendo",
                           "Serial: NUS-NTEP-(EUR,AUS)", "ROM Size: 16384KB", "RAM Type: SRAM",
                           "RAM Size: 32768B", kBlankSeen}) + headerLines(rom(0x58FD3F25, 0xD92EAA8D, "NTEP"))
        << true << QStringList{"N64", "128 Mbit", "SRAM", "32 K"} << QList<int>{16777216, 0, 32768}
        << QStringList();

    // With no save memory the RAM type and RAM size boxes go blank while the stored RAM type is 0,
    // the same value the SRAM rows store.
    QTest::newRow("no save memory")
        << Setup::Reader << rom(0x3B941695, 0xF90A5EEB, "NO7P")
        << cartridgeLines({"Title: 007 - The World Is Not Enough (Euro)", "Year: 2000",
                           "Publisher: Electronic Arts", "Serial: NUS-N07P-EUR",
                           "ROM Size: 32768KB", kBlankSeen}) + headerLines(rom(0x3B941695, 0xF90A5EEB, "NO7P"))
        << true << QStringList{"N64", "256 Mbit", "", ""} << QList<int>{33554432, 0, 0}
        << QStringList();

    // Zelda's report keeps the table's SRAM entry, so the stored values are 33554432 bytes (32768
    // KB, "256 Mbit"), type 0 and 32768.
    QTest::newRow("shared key pair, Japanese header")
        << Setup::Reader << rom(0xD43DA81F, 0x021E1E19, "CZLJ")
        << cartridgeLines({"Title: Zelda no Densetsu - Toki no Ocarina (Jpn, Rev. B)", "Year: 1998",
                           "Publisher: Nintendo", "Serial: NUS-CZLJ-JPN", "ROM Size: 32768KB",
                           "RAM Type: SRAM", "RAM Size: 32768B", kBlankSeen}) + headerLines(rom(0xD43DA81F, 0x021E1E19, "CZLJ"))
        << true << QStringList{"N64", "256 Mbit", "SRAM", "32 K"} << QList<int>{33554432, 0, 32768}
        << QStringList();

    std::vector<uint8_t> swapped = makeRom({0xDCBC50D1, 0x09FD1AA3, "NGEE"});
    swap16(swapped);
    // The expected header lines come from the native goldenEye bytes, so the 16-bit swapped image
    // must be read back as if it were native.
    QTest::newRow("16-bit swapped header")
        << Setup::Reader << bytes(swapped) << kGoldenEyeUsa + QStringList{kBlankSeen} + headerLines(goldenEye) << true
        << QStringList{"N64", "96 Mbit", "EEP", ""} << QList<int>{12582912, 1, 0}
        << QStringList();

    // A 4 << 20 byte image (4 MiB) with check values computed by the engine matches no row, so
    // Info falls back to the probe line and the panel shows "32 Mbit".
    const QByteArray unknown = bytes(enginetest::makeRom(4 << 20, "NTSE"));
    // The panel's save memory is not kept for a cartridge the bus cannot tell.
    QTest::newRow("unknown cartridge")
        << Setup::Reader << unknown
        << QStringList{kBlankSeen} + headerLines(unknown) + QStringList{kProbeLine} + kMissLines << true
        << QStringList{"N64", "32 Mbit", "", ""} << QList<int>{4194304, 0, 0}
        << QStringList{kUnknownSave};

    std::vector<uint8_t> wordSwapped = enginetest::makeRom(4 << 20, "NGEE", 0xDCBC50D1, 0x09FD1AA3);
    swap32(wordSwapped);
    // Unlike the 16-bit case, the header lines here come from the word-swapped bytes themselves;
    // the bytes quoted in the message are the reversed first word.
    QTest::newRow("unrecognised byte order")
        << Setup::Reader << bytes(wordSwapped)
        << QStringList{kBlankSeen} + headerLines(bytes(wordSwapped)) + QStringList{kProbeLine}
               + QStringList{"ROM header byte order not recognised (first bytes: 40 12 37 80)."} + kMissLines
        << true << QStringList{"N64", "32 Mbit", "", ""} << QList<int>{4194304, 0, 0}
        << QStringList{kUnknownSave};

    // Because info() adds the removable volume /media/stick, the "Searched for..." line replaces
    // the first kNoReaderLines sentence; failure rows add no separator and leave the panel as
    // preset.
    QTest::newRow("no reader") << Setup::NoReader << QByteArray()
                               << QStringList{"Can not found dump device.",
                                              "Searched for the reader in: /media/stick",
                                              kNoReaderLines.last()}
                               << false
                               << kPanelBefore << kValuesBefore << QStringList();

    QTest::newRow("session fails") << Setup::FailingCommands << rom(0xDCBC50D1, 0x09FD1AA3, "NGEE")
                                   << QStringList{"Initialize device error."} << false
                                   << kPanelBefore << kValuesBefore << QStringList();

    QTest::newRow("short read") << Setup::ShortReads << rom(0xDCBC50D1, 0x09FD1AA3, "NGEE")
                                << QStringList{"Read ROM error."} << false << kPanelBefore
                                << kValuesBefore << QStringList();
}

void InfoCommandTest::info()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, rom);
    QFETCH(QStringList, lines);
    QFETCH(bool, separator);
    QFETCH(QStringList, panel);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, notes);

    enginetest::VirtualReader virtualReader;
    virtualReader.platform.add_volume({"/media/stick", "STICK", true, nullptr});
    // Stays null for NoReader, which also skips the command checks at the end.
    std::shared_ptr<sim::ReaderModel> reader;
    if (setup != Setup::NoReader) {
        // The 32768-byte save image filled with 0xFF is the blank SRAM behind kBlankSeen.
        reader = virtualReader.plugIn(kMount, std::vector<uint8_t>(rom.begin(), rom.end()),
                                      std::vector<uint8_t>(32768, 0xFF), kLabel, kFirmware);
        sim::ReaderFaults faults;
        faults.fail_command_writes = setup == Setup::FailingCommands;
        faults.short_read_limit = setup == Setup::ShortReads ? 4096 : 0;
        // Short transfers are continued: the reader stops delivering after the first read
        // (one 1024-byte transfer) and half of the header read.
        faults.unplug_after_bytes = setup == Setup::ShortReads ? 1024 + 4096 : -1;
        reader->set_faults(faults);
    }

    MainTab page;
    Settings *const settings = page.settings();
    // Presetting the panel lets the failure rows prove that a failed Info changes nothing, and
    // lets the other rows prove that every option was overwritten.
    settings->setRomSize(kValuesBefore[0]);
    settings->setEEPType(kValuesBefore[1]);
    settings->setRamSize(kValuesBefore[2]);
    // Guards the starting point: if the presets stopped showing, the later panel comparison would
    // mean nothing.
    QCOMPARE(shownOptions(settings), kPanelBefore);

    // Both counts are taken before the click, so the checks cover only what this Info adds.
    const int before = paragraphs(page.console()).size();
    const int rulesBefore = ruleCount(page.console());
    QTest::mouseClick(infoButton(page), Qt::LeftButton);
    QVERIFY(conversationOver(page));

    // With no reader found there is no device to describe, so the transcript starts at the lines
    // column.
    QStringList expected = setup == Setup::NoReader ? QStringList() : kDeviceLines;
    expected += lines;
    if (separator)
        expected += separatorParagraphs();
    expected += notes;
    QCOMPARE(paragraphs(page.console()).mid(before), expected);
    // A completed report adds exactly one horizontal rule; a failed one adds none.
    QCOMPARE(ruleCount(page.console()), rulesBefore + (separator ? 1 : 0));
    QCOMPARE(shownOptions(settings), panel);
    QCOMPARE(storedValues(settings), values);

    if (reader) {
        // Whatever the setup, the reader must not have refused any block.
        QVERIFY(reader->rejected_blocks().empty());
        // Skipped for FailingCommands because its command writes fail, so its accepted list need
        // not hold the two commands checked here.
        if (setup != Setup::FailingCommands) {
            // A session, then only the bus placed for reads: in the ROM, and at the two windows
            // of the save memory the look reads. Nothing is written.
            const std::vector<sim::ReaderCommand> commands = reader->accepted_commands();
            // Each look at the cartridge opens a session, then places the bus in the ROM.
            QVERIFY(commands.size() >= 2);
            // The first accepted command must be 0x01; later ones may repeat it, since each look
            // at the cartridge starts again with it.
            QCOMPARE(commands[0].command, uint8_t(0x01));
            for (std::size_t i = 1; i < commands.size(); ++i) {
                QVERIFY(commands[i].command == 0x01 || commands[i].command == 0x02);
                // A 0x02 command may only point into the ROM or at one of the two save memory
                // windows named here.
                if (commands[i].command == 0x02)
                    QVERIFY(commands[i].address >= uint32_t(sim::kRomBase)
                            || commands[i].address == 0x08000000
                            || commands[i].address == 0x08040000);
            }
        }
    }
}

void InfoCommandTest::repeatedInfoRepeatsTheWholeSequence()
{
    enginetest::VirtualReader virtualReader;
    // The save image is empty here, so the first report shows kNothingSeen instead of kBlankSeen.
    const std::shared_ptr<sim::ReaderModel> reader = virtualReader.plugIn(
        kMount, makeRom({0xDCBC50D1, 0x09FD1AA3, "NGEE"}), {}, kLabel, kFirmware);

    MainTab page;
    const int before = paragraphs(page.console()).size();
    page.push_info();
    QVERIFY(conversationOver(page));
    // After the unplug the second push_info finds no reader; with no removable volume added, the
    // full kNoReaderLines follow.
    reader->unplug();
    page.push_info();
    QVERIFY(conversationOver(page));

    QCOMPARE(paragraphs(page.console()).mid(before),
             kDeviceLines + kGoldenEyeUsa + QStringList{kNothingSeen}
                 + headerLines(QByteArray(reinterpret_cast<const char *>(makeRom({0xDCBC50D1, 0x09FD1AA3, "NGEE"}).data()), 64 * 1024))
                 + separatorParagraphs()
                 + QStringList({"Can not found dump device."}) + kNoReaderLines);
    // What the first Info preset stays.
    QCOMPARE(shownOptions(page.settings()), (QStringList{"N64", "96 Mbit", "EEP", ""}));
}

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(InfoCommandTest)
#include "main_tab_info_test.moc"
