// The n64-reader tool in-process against the virtual reader: every command, its exit codes, the
// arguments it refuses, and its files compared with the reader's memory.

#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>

#include "cartridge/dump_verification.h"
#include "cartridge/save_file_format.h"
#include "cartridge/settings.h"
#include "frontend/operation_interrupts.h"
#include "cli/reader_tool.h"
#include "cli/size_options.h"
#include "cli/text_output.h"
#include "engine/rom_header_lines.h"
#include "engine/visible_name.h"
#include "sim/n64sim.h"
#include "tests/support/dat_fixtures.h"
#include "frontend/user_settings.h"
#include "tests/app/user_folders.h"
#include "tests/support/virtual_reader_fixture.h"

using enginetest::fileBytes;
using enginetest::toBytes;
using enginetest::writeFile;

namespace {

constexpr const char *kMount = "/media/n64";
constexpr int32_t kSaveSize = 32768;

// Cartridges of the table, presented by forcing their header check values.
struct TableRow {
    uint32_t crc1;
    uint32_t crc2;
    const char *gameCode;
};
constexpr TableRow kAsteroids{0xD1F7D8AB, 0x293B0446, "NAHE"};   // 4 MiB ROM, no save
constexpr TableRow kNewTetris{0x2153143F, 0x992D6351, "NRIE"};   // 32 KiB SRAM
constexpr TableRow kDezaemon{0x8979169C, 0xF189F6A0, "CDZJ"};    // 96 KiB SRAM: no panel row
constexpr TableRow kGoldenEye{0xDCBC50D1, 0x09FD1AA3, "NGEE"};   // EEPROM
constexpr TableRow kAnimalForest{0xBD8E206D, 0x98C35E1C, "NAFJ"}; // FlashRAM

// Builds a test ROM of `size` bytes; with a row it forces that row's game code and both check
// values into the header, so the built-in table recognises the image; with no row the result is a
// cartridge the table does not know.
std::vector<uint8_t> makeRom(uint32_t size, const TableRow *row = nullptr)
{
    return row ? enginetest::makeRom(size, row->gameCode, row->crc1, row->crc2)
               : enginetest::makeRom(size);
}

// Fills `size` bytes with seed + 7*i + (i >> 8), cut to 8 bits, so content differs across 256-byte
// blocks: with seed 0x31, byte 0 is 0x31, byte 1 is 0x38 and byte 256 is 0x32, because 7*256 wraps
// to 0 and the block term adds one. A bank or offset mix-up therefore shows in a byte comparison.
std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}


// The lines Info prints about the reader before anything about the cartridge; the trailing empty
// string is the blank separator line, which ToolRun keeps because only the final empty element of
// a split is dropped.
const QStringList kDeviceLines{"--Device information--", "Driver label: N64READER",
                               "Device firmware: N64SIM FW 1.0.0", ""};

// The checklist Info prints to standard error when the table does not know the cartridge; it is
// compared verbatim, character for character, with what the tool prints.
const QStringList kUnknownLines{"Can not auto detect cartridge information.",
                                "Make sure:",
                                " 1.Insert a n64 cartridge.",
                                " 2.Turn off anti-virus software.",
                                " 3.Cartrodge damaged or dirty.",
                                " 4.Unknow cartridge(Try to set by yourself).",
                                " 5.Click <info> again to retry.",
                                ""};

// What Info sees on the bus of the test's 32 KiB SRAM, and of the 96 KiB SRAM in banks.
const QString kSramSeen = "Save memory on the bus: cannot tell (it holds data: an SRAM, or a "
                          "FlashRAM in read mode).";
// The second bus line: a banked SRAM is told apart because the window at 0x08040000 holds other
// data than the first one. Only the kDezaemon row of readSave_data, which plugs in a banked chip,
// expects it.
const QString kBanksSeen = "Save memory on the bus: an SRAM in banks (the window at 0x08040000 "
                           "holds other data than the first).";

// The table block for a row with no save memory: it has no RAM Type or RAM Size line, yet the bus
// line still appears because attachReader always plugs in sram_. The final "" is the separator
// that knownInfo moves to after the header lines.
const QStringList kAsteroidsLines{"--N64 Cartridge information--", "Title: Asteroids Hyper 64 (USA)",
                                  "Year: 1999", "Publisher: Crave Entertainment",
                                  "Serial: NUS-NAHE-USA", "ROM Size: 4096KB", kSramSeen, ""};

// The ROM size here, 12288KB, is the table's figure, not that of the 64 KiB image the tests
// attach; this gap is why a 2 Mbit dump of this cartridge is TRUNCATED in defaultFileName and
// sizeAndFileByHandStillMeetTheTable.
const QStringList kNewTetrisLines{"--N64 Cartridge information--", "Title: The New Tetris (USA)",
                                  "Year: 1999", "Publisher: Nintendo", "Serial: NUS-NRIE-USA",
                                  "ROM Size: 12288KB", "RAM Type: SRAM", "RAM Size: 32768B",
                                  kSramSeen, ""};

// After "Can not found device.": where the client looked (the virtual platform has no volume)
// and how to name a reader.
const QStringList kNoReaderLines{
    "No removable volume was found to search for the reader.",
    "If the reader is mounted elsewhere, choose its folder in the window (File > Choose reader "
    "folder...), which n64-reader reads too, or name it: N64_READER_VOLUMES=/path/to/reader "
    "(searched before the chosen folder)."};
// The header lines Info shows for `rom`.
QStringList headerLines(const std::vector<uint8_t> &rom)
{
    // Only the first 0x1000 bytes go to the header formatter, and fewer when the image is shorter,
    // so a small image is never read past its end.
    return rom_header_lines(rom.data(), std::min<std::size_t>(rom.size(), 0x1000));
}

// Info's lines for a known cartridge: the table's, the header's, the separator.
QStringList knownInfo(const QStringList &tableLines, const std::vector<uint8_t> &rom)
{
    // Drops the table block's trailing "" and appends the header lines and a fresh "", so the
    // separator ends the whole block; for kNewTetrisLines, mid(0, 9) keeps the nine real lines of
    // its ten entries.
    return tableLines.mid(0, tableLines.size() - 1) + headerLines(rom) + QStringList{""};
}

QStringList newTetrisInfo()
{
    // Uses the same 64 KiB image with the kNewTetris row that most tests attach, so the header
    // lines match what the tool reads from the reader.
    return knownInfo(kNewTetrisLines, makeRom(64 * 1024, &kNewTetris));
}

// Info's lines for a 64 KiB cartridge the table does not know: what the save memory bus shows,
// the header, the measured size, the checklist.
// What Info read of a cartridge the table does not know: results like a known one's.
QStringList unknownFacts(const std::vector<uint8_t> &rom, const QString &seen = kSramSeen)
{
    // Order: bus line, header lines, probe line. The probe line is fixed text for a 64 KiB image:
    // the cartridge ROM window starts at 0x10000000, and 0x10000000 + 0x10000 gives the 0x10010000
    // where the open bus begins, so callers must pass 64 KiB images.
    return QStringList{seen} + headerLines(rom)
        + QStringList{"ROM size 64 KiB: open bus from 0x10010000"};
}

const QStringList kReadTwice{"Reading the dump a second time to check it...", "Stable over two reads."};

// The lines the tool shows after dumping `rom`.
QStringList checkLines(const std::vector<uint8_t> &rom)
{
    QStringList lines;
    // Runs the same verify_dump the tool runs over the expected image and collects its texts, so
    // the expectations follow the verification code instead of copying its wording.
    for (const VerificationLine &line : verify_dump(rom.data(), rom.size()).lines)
        lines << line.text;
    return lines;
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system entries are listed too, so a leftover temporary file whose name starts
    // with a dot still counts; interruptStopsADump relies on this to show that nothing stray
    // remains.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// One in-process run of the tool: its exit code, standard output already split into lines, and
// standard error kept whole for exact comparisons.
struct ToolRun {
    // Stays -1 until run() stores what run_reader_tool returned.
    int code = -1;
    QStringList out;   // lines of standard output
    // Kept whole so tests can match exact text, trailing newline included; errLines gives the same
    // text as a list of lines.
    QString err;

    QStringList errLines() const
    {
        // Splitting text that ends in '\n' leaves one empty element at the end; dropping it makes
        // the list match the printed lines. An empty string that remains means the output ended
        // with a blank line, as in ">Success!", "". Empty err gives [""], which becomes an empty
        // list.
        QStringList lines = err.split('\n');
        if (lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

} // namespace

// Each slot runs the tool in-process against a virtual reader; init gives every test a fresh
// temporary folder, reader seam and save pattern, and cleanup releases them.
class TestReaderTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void usageErrors_data();
    void usageErrors();
    void help();
    void sizes_data();
    void sizes();
    void sizeRowsAreThePanelsRows();

    void info_data();
    void info();
    void dumpWithSizeGivenEqualsTheImage();
    void dumpIdentifiesTheCartridgeFirst();
    void dumpWithMeasuredSizeAndJson();
    void readSave_data();
    void readSave();
    void writeSave_data();
    void writeSave();
    void unknownCartridgeNamesTheMissingOptions_data();
    void unknownCartridgeNamesTheMissingOptions();
    void saveTypeRefusals_data();
    void saveTypeRefusals();
    void operationFailures_data();
    void operationFailures();
    void progressLineOnlyOnATerminal();
    void writeSaveKeepsABackup_data();
    void writeSaveKeepsABackup();
    void writeSaveVerifyFindsACorruptedWrite();
    void defaultFileName_data();
    void defaultFileName();
    void sizeAndFileByHandStillMeetTheTable();
    void resultsThatCannotBeWrittenFail_data();
    void resultsThatCannotBeWrittenFail();
    void controlCharactersAreDropped_data();
    void controlCharactersAreDropped();
    void namesShowControlCharactersAsEscapes_data();
    void namesShowControlCharactersAsEscapes();
    void fileNameWithControlCharactersIsShownEscaped();
    void interruptsReachTheirHandlerWhileWatched();
    void interruptsDoNotCutASaveWrite();
    void interruptStopsADump_data();
    void interruptStopsADump();
    void datCommands();
    void datVerifiesTheDump();
    void emptySlotIsOneLine();
    void interruptDuringTheBackupWritesNothing();
    void unknownCartridgeTakesTheSaveMemoryTheBusShows_data();
    void unknownCartridgeTakesTheSaveMemoryTheBusShows();
    void contradictedOverridesAreRefused_data();
    void contradictedOverridesAreRefused();
    void fileInTheOtherOrderNeedsAnExplicitFormat_data();
    void fileInTheOtherOrderNeedsAnExplicitFormat();
    void readerFolderChosenInTheWindow();

private:
    // Puts a reader with `rom` and a 32 KiB save (or none at all) in place of the system.
    void attachReader(const std::vector<uint8_t> &rom);
    // Runs the tool with `arguments`, capturing both streams in memory; `terminal` asks for the
    // in-place progress line a terminal would get.
    ToolRun run(const QStringList &arguments, bool terminal = false);
    QString path(const QString &name) const { return dir_->filePath(name); }

    // A new temporary folder for each test, so files left by one test cannot meet another test's
    // existence or name checks.
    std::unique_ptr<QTemporaryDir> dir_;
    // The seam that stands in for the system's volumes; operationFailures replaces it several
    // times within one test.
    std::unique_ptr<enginetest::VirtualReader> reader_;
    // The save the attached reader starts with; tests compare the cartridge's save, the read files
    // and the backups against it.
    std::vector<uint8_t> sram_;
    // Created once for the whole case, so save backups and added DATs land in a temporary home and
    // not in the user's.
    std::unique_ptr<enginetest::TestDataHome> home_;
    // Created once for the case and kept until it ends, so the tool and the window panel read the
    // settings they share from the temporary home.
    std::unique_ptr<UserFolders> folders_;
};

void TestReaderTool::initTestCase()
{
    // Save backups land in a temporary home.
    home_ = std::make_unique<enginetest::TestDataHome>();
    // Every later test depends on this home, so the case stops here if it could not be made.
    QVERIFY(home_->isValid());
    // The settings the window shares with the tool, too.
    folders_ = std::make_unique<UserFolders>();
    // Should the seam ever be bypassed, the real system must not find a reader either.
    qputenv("N64_READER_VOLUMES", QByteArray("/nonexistent-n64-reader"));
}

void TestReaderTool::init()
{
    // A fresh folder per test, so names such as "taken" files or earlier dumps exist only where a
    // test puts them.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Nothing is plugged in yet: tests that expect no reader simply never call attachReader or
    // plugIn.
    reader_ = std::make_unique<enginetest::VirtualReader>();
    // Reset each time because readSave replaces sram_ with a 96 KiB pattern.
    sram_ = pattern(kSaveSize, 0x31);
}

void TestReaderTool::cleanup()
{
    // The reader seam is released before the folder is removed, which is the reverse of the order
    // init creates them.
    reader_.reset();
    dir_.reset();
}

void TestReaderTool::attachReader(const std::vector<uint8_t> &rom)
{
    // Always plugs in the same sram_, whatever the row says about save memory, so even a ROM-only
    // or EEPROM row shows an SRAM on the bus.
    reader_->plugIn(kMount, rom, sram_);
}

ToolRun TestReaderTool::run(const QStringList &arguments, bool terminal)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    ToolSetup setup;
    // The default script is looked up next to the test binary, under mapper/n64.nut;
    // interruptsDoNotCutASaveWrite reads the same file to build its holding script.
    setup.defaultScript = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";
    // The progress line is drawn only when the caller asks for a terminal;
    // progressLineOnlyOnATerminal checks both settings.
    setup.progressLine = terminal;

    ToolRun result;
    result.code = run_reader_tool(arguments, outStream, errStream, setup);
    // Same trimming as errLines: the final newline would otherwise add one empty element, while a
    // real blank last line stays as "".
    result.out = out.split('\n');
    if (result.out.last().isEmpty())
        result.out.removeLast();
    result.err = err;
    return result;
}

// Each row gives the arguments and the message expected after "n64-reader: "; every one must be
// refused before the reader is asked anything.
void TestReaderTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"backup"} << "unknown command 'backup'";
    QTest::newRow("empty FILE") << QStringList{"dump", ""} << "dump: FILE is empty";
    QTest::newRow("write-save without FILE") << QStringList{"write-save", "--verify"}
                                             << "write-save needs a FILE";
    QTest::newRow("two files") << QStringList{"dump", "a.n64", "b.n64"}
                               << "unexpected argument 'b.n64'";
    QTest::newRow("info with a file") << QStringList{"info", "a.n64"}
                                      << "unexpected argument 'a.n64'";
    QTest::newRow("non-numeric ROM size") << QStringList{"dump", "a.n64", "--rom-size", "big"}
                                          << "--rom-size: 'big' is not a size";
    QTest::newRow("negative save size") << QStringList{"read-save", "a.sav", "--save-size=-1"}
                                        << "--save-size: '-1' is not a size";
    // This value is past the range of a signed 32-bit size, so it fails as "not a size" rather
    // than as a size with no row.
    QTest::newRow("ROM size past 31 bits")
        << QStringList{"dump", "a.n64", "--rom-size", "99999999999"}
        << "--rom-size: '99999999999' is not a size";
    // A number that parses but matches no row of the panel; the message then lists every ROM row
    // in the panel's order, the same text size_row_names gives.
    QTest::newRow("ROM size without a row")
        << QStringList{"dump", "a.n64", "--rom-size", "9448848"}
        << "--rom-size: 9448848 bytes is not one of the sizes 2 Mbit, 32 Mbit, 64 Mbit, 96 Mbit, "
           "128 Mbit, 160 Mbit, 192 Mbit, 224 Mbit, 256 Mbit, 288 Mbit, 320 Mbit, 352 Mbit, "
           "384 Mbit, 416 Mbit, 448 Mbit, 480 Mbit, 512 Mbit";
    // 512 bytes is 4 Kbit, but the save rows start at 2 K, so an EEPROM-sized value has no row.
    QTest::newRow("EEPROM size has no row")
        << QStringList{"read-save", "a.sav", "--save-size", "512"}
        << "--save-size: 512 bytes is not one of the sizes 2 K, 4 K, 8 K, 16 K, 32 K, 64 K, 96 K, 128 K";
    // The panel's save spelling "32 K" is accepted only for saves; given as a ROM size it is
    // refused as ambiguous and both readings are named.
    QTest::newRow("save name for a ROM size")
        << QStringList{"dump", "a.n64", "--rom-size", "32 K"}
        << "--rom-size: 32 K is ambiguous: 32 KiB (256 Kbit) or 32 Kbit (4 KiB)? Write 32KiB or "
           "32Kbit.";
    QTest::newRow("bare M")
        << QStringList{"dump", "a.n64", "--rom-size", "32M"}
        << "--rom-size: 32M is ambiguous: 32 MiB (256 Mbit) or 32 Mbit (4 MiB)? Write 32MiB or "
           "32Mbit.";
    QTest::newRow("bare K without the panel's space")
        << QStringList{"read-save", "a.sav", "--save-size", "4k"}
        << "--save-size: 4k is ambiguous: 4 KiB (32 Kbit) or 4 Kbit (512 bytes)? Write 4KiB or "
           "4Kbit.";
    // Both readings are given even though 3 Mbit is no whole number of MiB: 3 * 1024 * 1024 / 8 =
    // 393216 bytes, the 384 KiB in the message.
    QTest::newRow("bare M, a size that is no whole MiB in bits")
        << QStringList{"read-save", "a.sav", "--save-size", "3 M"}
        << "--save-size: 3 M is ambiguous: 3 MiB (24 Mbit) or 3 Mbit (384 KiB)? Write 3MiB or "
           "3Mbit.";
    QTest::newRow("unknown save type")
        << QStringList{"write-save", "a.sav", "--save-type", "nvram"}
        << "--save-type: 'nvram' is not one of sram, eep, flashram";
    QTest::newRow("unknown option") << QStringList{"info", "--force"} << "Unknown option 'force'.";
    // A misspelt option gets the nearest known option as a suggestion; the next row shows that two
    // swapped letters are caught too.
    QTest::newRow("misspelt option") << QStringList{"dump", "a.z64", "--rom-sise", "32Mbit"}
                                     << "Unknown option 'rom-sise'. Did you mean --rom-size?";
    QTest::newRow("option with its letters swapped") << QStringList{"write-save", "a.sav", "--verfiy"}
                                                     << "Unknown option 'verfiy'. Did you mean --verify?";
    QTest::newRow("misspelt command") << QStringList{"dmup", "a.z64"}
                                      << "unknown command 'dmup'; did you mean 'dump'?";
    QTest::newRow("help on an unknown command") << QStringList{"help", "backup"}
                                                << "unknown command 'backup'";
    QTest::newRow("option without its value") << QStringList{"dump", "a.n64", "--rom-size"}
                                              << "Missing value after '--rom-size'.";
    // These rows name options the tool knows but refuses for the command given, naming that
    // command in the message.
    QTest::newRow("verify on a dump") << QStringList{"dump", "a.n64", "--verify"}
                                      << "--verify does not apply to dump";
    QTest::newRow("save size on a dump") << QStringList{"dump", "a.n64", "--save-size", "32K"}
                                         << "--save-size does not apply to dump";
    QTest::newRow("ROM size on a save") << QStringList{"read-save", "a.sav", "--rom-size", "2Mbit"}
                                        << "--rom-size does not apply to read-save";
    // The dat rows check its subcommand and argument counts in the same way as the top-level
    // commands.
    QTest::newRow("dat alone") << QStringList{"dat"} << "dat needs one of add, list, remove";
    QTest::newRow("unknown dat command") << QStringList{"dat", "import", "a.dat"}
                                         << "unknown dat command 'import': use add, list or remove";
    QTest::newRow("dat add without FILE") << QStringList{"dat", "add"} << "dat add needs a FILE";
    QTest::newRow("dat add, empty FILE") << QStringList{"dat", "add", ""} << "dat add: FILE is empty";
    QTest::newRow("dat remove without NAME") << QStringList{"dat", "remove"}
                                             << "dat remove needs a NAME";
    QTest::newRow("dat list with a file") << QStringList{"dat", "list", "a.dat"}
                                          << "unexpected argument 'a.dat'";
    QTest::newRow("dat add, two files") << QStringList{"dat", "add", "a.dat", "b.dat"}
                                        << "unexpected argument 'b.dat'";
    QTest::newRow("dat with a dump option") << QStringList{"dat", "add", "a.dat", "--json"}
                                            << "--json does not apply to dat";
}

// A known cartridge is attached, so a refusal here cannot come from a missing reader or an unknown
// cartridge.
void TestReaderTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    attachReader(makeRom(64 * 1024, &kNewTetris));

    const ToolRun result = run(arguments);
    QCOMPARE(result.code, kToolUsageError);
    // Standard error must hold exactly the message and the pointer to --help, each ending in a
    // newline.
    QCOMPARE(result.err, "n64-reader: " + error
                             + "\nTry 'n64-reader --help' for more information.\n");
    QVERIFY(result.out.isEmpty());
    // No event on the virtual platform shows that argument checks finish before any contact with
    // the reader.
    QVERIFY(reader_->platform.events().empty());   // the reader was not asked anything
    // The working directory is not changed here, so this checks that no file of either name was
    // created in the test process's current folder.
    QVERIFY(!QFile::exists("a.n64") && !QFile::exists("a.sav"));
}

void TestReaderTool::help()
{
    // The whole manual.
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"dump", "--help"},
                                         QStringList{"help"}, QStringList{"help", "write-save"}}) {
        // Each of these four forms must print the whole manual on standard output and succeed.
        const ToolRun result = run(arguments);
        QCOMPARE(result.code, kToolSuccess);
        QVERIFY(result.err.isEmpty());
        const QString text = result.out.join('\n');
        // 130, 143 and 129 are the exit codes 128 plus SIGINT, SIGTERM and SIGHUP, which the
        // manual must list.
        for (const char *part : {"SYNOPSIS", "n64-reader info", "n64-reader dump [FILE]",
                                 "n64-reader read-save [FILE]", "n64-reader write-save FILE",
                                 "--verify", "--quiet", "EXIT STATUS", "130", "143", "129",
                                 "replaced without a question", "Standard output carries the results",
                                 "N64_READER_VOLUMES", "Choose reader folder...", "SEE ALSO"})
            QVERIFY2(text.contains(part), part);
        // The sizes the manual lists are those the tool takes.
        QVERIFY(text.simplified().contains(size_row_names(SizeKind::Rom)));
        // The manual's size lists are the rows the parser takes, compared after collapsing
        // whitespace so line wrapping does not matter.
        QVERIFY(text.simplified().contains(size_row_names(SizeKind::Save)));
    }
    // The short help: synopsis, examples and where the rest is.
    for (const QStringList &arguments : {QStringList{"-h"}, QStringList{"dump", "-h"}}) {
        // -h prints only the short help, with or without a command before it.
        const ToolRun result = run(arguments);
        QCOMPARE(result.code, kToolSuccess);
        const QString text = result.out.join('\n');
        QVERIFY2(text.startsWith("SYNOPSIS\n"), qPrintable(text));
        QVERIFY(text.contains("\nEXAMPLES\n"));
        QVERIFY(text.contains("n64-reader write-save FILE"));
        QVERIFY(text.endsWith("See 'man n64-reader' or 'n64-reader --help' for the whole manual."));
        QVERIFY(!text.contains("EXIT STATUS"));
        // The bound keeps the short help short; the full manual is far longer.
        QVERIFY(result.out.size() < 50);
    }
}

// Each row is a text, whether it is parsed as a ROM size or a save size, and the bytes expected;
// -1 means parse_size returned nothing.
void TestReaderTool::sizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rom");
    QTest::addColumn<int>("bytes");   // -1: not a size

    // 12582912 bytes is 12 MiB, that is 96 Mbit, and 0xC00000 is the same number, so the first
    // rows agree across spellings.
    QTest::newRow("decimal") << "12582912" << true << 12582912;
    QTest::newRow("hex") << "0xC00000" << true << 12582912;
    QTest::newRow("hex, capital X") << "0X8000" << false << 32768;
    QTest::newRow("panel name") << "96 Mbit" << true << 12582912;
    QTest::newRow("panel name without space") << "96Mbit" << true << 12582912;
    // Units ignore letter case: 512 Mbit is 64 MiB, 67108864 bytes.
    QTest::newRow("letter case") << "512MBIT" << true << 67108864;
    QTest::newRow("save name") << "32 K" << false << 32768;
    QTest::newRow("save name, small k") << "128 k" << false << 131072;
    QTest::newRow("MiB") << "12MiB" << true << 12582912;
    QTest::newRow("KiB, any case, space") << "32 kib" << false << 32768;
    // 2048 Kbit is 256 KiB, 262144 bytes; the next row gives 256 Kbit as 32 KiB.
    QTest::newRow("Kbit") << "2048Kbit" << true << 262144;
    QTest::newRow("Kbit for a save") << "256 KBIT" << false << 32768;
    QTest::newRow("Mbit for a save") << "2Mbit" << false << 262144;
    // Bare K or M, with no "iB" or "bit", is not taken as a unit in either kind.
    QTest::newRow("bare M is not a unit") << "96M" << true << -1;
    QTest::newRow("bare K is not a unit") << "32K" << false << -1;
    // "32 K" with its space is the panel's save name, so as a ROM size it is refused.
    QTest::newRow("the panel's K is a save unit only") << "32 K" << true << -1;
    QTest::newRow("two spaces") << "32  MiB" << true << -1;
    // 2048 MiB is 2^31 bytes, one past the largest signed 32-bit value.
    QTest::newRow("MiB past 31 bits") << "2048MiB" << true << -1;
    QTest::newRow("empty") << "" << true << -1;
    QTest::newRow("sign") << "+32768" << false << -1;
    QTest::newRow("hex without digits") << "0x" << true << -1;
    QTest::newRow("fraction") << "1.5K" << false << -1;
    // 2147483647 is the largest accepted value; 0x80000000 and 16384 Mbit both equal 2^31 and are
    // refused.
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("one past") << "0x80000000" << true << -1;
    QTest::newRow("name past 31 bits") << "16384Mbit" << true << -1;
}

void TestReaderTool::sizes()
{
    QFETCH(QString, text);
    QFETCH(bool, rom);
    QFETCH(int, bytes);
    // value_or(-1) turns a refused text into the -1 of the table.
    const std::optional<int32_t> size = parse_size(text, rom ? SizeKind::Rom : SizeKind::Save);
    QCOMPARE(size.value_or(-1), bytes);
}

// The tool takes exactly the sizes the panel offers, under the panel's names.
void TestReaderTool::sizeRowsAreThePanelsRows()
{
    // The window's settings panel is built directly; the test takes it to have four combo boxes,
    // with the ROM sizes at index 1 and the save sizes at index 3 in findChildren order.
    Settings panel;
    const QList<QComboBox *> lists = panel.findChildren<QComboBox *>();
    QCOMPARE(lists.size(), 4);
    // Each case pairs a combo box with its size kind, the panel setter that selects a row and the
    // getter that gives that row's size in bytes.
    const struct {
        QComboBox *list;
        SizeKind kind;
        void (Settings::*choose)(int);
        int (Settings::*value)();
    } cases[] = {{lists[1], SizeKind::Rom, &Settings::setItem1, &Settings::getRomSize},
                 {lists[3], SizeKind::Save, &Settings::setItem3, &Settings::getRamSize}};
    for (const auto &c : cases) {
        QStringList names;
        for (int row = 0; row < c.list->count(); ++row) {
            (panel.*c.choose)(row);
            const int bytes = (panel.*c.value)();
            names << c.list->itemText(row);
            // The row's text, parsed as the tool parses it, must give the panel's bytes, and those
            // bytes must count as a row.
            QCOMPARE(parse_size(c.list->itemText(row), c.kind).value_or(-1), bytes);
            QVERIFY(has_size_row(bytes, c.kind));
            // Rows are exact sizes: one byte more must not match any row.
            QVERIFY(!has_size_row(bytes + 1, c.kind));
        }
        // size_row_names must list the rows in the panel's order, joined by ", ", which is the
        // list the "is not one of the sizes" messages print.
        QCOMPARE(size_row_names(c.kind), names.join(", "));
    }
}

void TestReaderTool::info_data()
{
    QTest::addColumn<bool>("reader");
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");

    // A known cartridge: the device lines and the full information block on standard output,
    // nothing on standard error.
    QTest::newRow("known cartridge") << true << toBytes(makeRom(64 * 1024, &kNewTetris))
                                     << kToolSuccess << kDeviceLines + newTetrisInfo()
                                     << QStringList{};
    // Read fine, the table does not know it: its facts are results, the advice names the
    // measured size.
    QTest::newRow("unknown cartridge")
        << true << toBytes(makeRom(64 * 1024)) << kToolSuccess
        << kDeviceLines + unknownFacts(makeRom(64 * 1024))
        << kUnknownLines + QStringList{"n64-reader: the cartridge is not in the cartridge table; "
                                       "dump it with --rom-size auto (it measures 64 KiB)"};
    // Without a reader nothing goes to standard output; the failure and the advice on where the
    // reader was looked for go to standard error.
    QTest::newRow("no reader") << false << QByteArray() << kToolFailure << QStringList{}
                               << QStringList{"Can not found dump device."} + kNoReaderLines;
}

void TestReaderTool::info()
{
    QFETCH(bool, reader);
    QFETCH(QByteArray, rom);
    QFETCH(int, code);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    // Rows carry the image as a QByteArray, turned back into a byte vector here for the reader.
    if (reader)
        attachReader(std::vector<uint8_t>(rom.begin(), rom.end()));

    // Checked twice: plainly and with -q, which must change neither stream for Info.
    const ToolRun result = run({"info"});
    QCOMPARE(result.code, code);
    QCOMPARE(result.out, out);
    QCOMPARE(result.errLines(), err);
    // Quiet changes nothing: these are results and errors.
    const ToolRun quiet = run({"info", "-q"});
    QCOMPARE(quiet.out, out);
    QCOMPARE(quiet.errLines(), err);
}

void TestReaderTool::dumpWithSizeGivenEqualsTheImage()
{
    // 262144 bytes is 2 Mbit, the size given below, so the dump is the whole unknown image and no
    // Info block comes first.
    const std::vector<uint8_t> rom = makeRom(262144);
    attachReader(rom);
    // An earlier file of that name is replaced.
    QVERIFY(writeFile(path("cart.n64"), "an older dump"));

    const ToolRun result = run({"dump", path("cart.n64"), "--rom-size", "2Mbit"});
    QCOMPARE(result.code, kToolSuccess);
    // Standard output holds the stability note, the verification lines that verify_dump gives for
    // this image, the UNVERIFIED verdict and the success line.
    QCOMPARE(result.out, QStringList{"Stable over two reads."} + checkLines(rom)
                             + QStringList({"UNVERIFIED: complete, not verified: no known good dump in "
                                            "the cartridge table; header checksum not confirmed; "
                                            "stable over two reads.",
                                            ">Success!", ""}));
    QCOMPARE(result.errLines(), QStringList({"Reading data from ROM to file:", path("cart.n64"),
                                             "Start dump rom...",
                                             "Reading the dump a second time to check it...",
                                             "Dump rom finish."}));
    QCOMPARE(fileBytes(path("cart.n64")), toBytes(rom));
    // No rejected block shows that the model accepted every request the dump made.
    QVERIFY(reader_->model->rejected_blocks().empty());
}

void TestReaderTool::dumpIdentifiesTheCartridgeFirst()
{
    // 4 MiB matches the table's 4096KB for this row, so the size taken from the table fits the
    // image.
    const std::vector<uint8_t> rom = makeRom(4 << 20, &kAsteroids);
    attachReader(rom);

    // A relative FILE lands in the working directory and is shown with its whole path.
    const QString previous = QDir::currentPath();
    // The working directory is changed only around run() and restored straight after, before any
    // check, because a failed QCOMPARE returns from the test and would leave it changed for later
    // tests.
    QVERIFY(QDir::setCurrent(dir_->path()));
    const ToolRun result = run({"dump", "asteroids.n64"});
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out,
             kDeviceLines + knownInfo(kAsteroidsLines, rom)
                 + QStringList{"Stable over two reads."} + checkLines(rom)
                 + QStringList({"UNVERIFIED: complete, not verified: differs from 'Asteroids "
                                "Hyper 64 (USA)' (Built-in cartridge table); header checksum not "
                                "confirmed; stable over two reads.",
                                ">Success!", ""}));
    QCOMPARE(result.errLines(), QStringList({"Reading data from ROM to file:",
                                             path("asteroids.n64"), "Start dump rom...",
                                             "Reading the dump a second time to check it...",
                                             "Dump rom finish."}));
    // The table's keys over the test cartridge's content: both checks warn, the dump stands.
    QCOMPARE(checkLines(rom).filter("MISMATCH").size(), 1);
    // The verification lines name the row whose keys the image fails; exactly one line says so.
    QCOMPARE(checkLines(rom).filter("differs from the known good dump of 'Asteroids Hyper 64 (USA)'")
                 .size(),
             1);
    QCOMPARE(fileBytes(path("asteroids.n64")), toBytes(rom));
    // Two conversations with the reader: Info, then the dump with its health check.
    QCOMPARE(reader_->sessionsOpened(), 2);
}

// --rom-size auto measures an unknown cartridge; --json leaves stdout to the report alone;
// --single-pass reads once.
void TestReaderTool::dumpWithMeasuredSizeAndJson()
{
    // An unknown 4 MiB image, so the size can come only from the probe that --rom-size auto runs.
    const std::vector<uint8_t> rom = makeRom(4 << 20);
    attachReader(rom);

    const ToolRun result = run({"dump", path("cart.z64"), "--rom-size", "auto", "--json",
                                "--single-pass"});
    QCOMPARE(result.code, kToolSuccess);
    // With --json, standard output holds a single line: the JSON object.
    QCOMPARE(result.out.size(), 1);   // one line: the object
    const QJsonObject json = QJsonDocument::fromJson(result.out.first().toUtf8()).object();
    QCOMPARE(json["verdict"].toString(), QStringLiteral("UNVERIFIED"));
    QCOMPARE(json["size"].toInt(), 4 << 20);
    QCOMPARE(json["sizeSource"].toString(), QStringLiteral("probe"));
    // The probe's open bus starts at 0x10000000 + 0x400000 = 0x10400000, the end of the 4 MiB
    // image.
    QCOMPARE(json["probe"].toString(), QStringLiteral("ROM size 4 MiB: open bus from 0x10400000"));
    QCOMPARE(json["blocks"].toObject()["passes"].toInt(), 1);
    // The report's SHA-1 is uppercase hex of the whole image, computed here with Qt's hash.
    QCOMPARE(json["hashes"].toObject()["sha1"].toString(),
             QString::fromLatin1(QCryptographicHash::hash(toBytes(rom), QCryptographicHash::Sha1)
                                     .toHex()
                                     .toUpper()));
    // With standard output kept for the JSON, the probe line and the verdict summary go to
    // standard error.
    QVERIFY2(result.err.contains("ROM size 4 MiB: open bus from 0x10400000\n"),
             qPrintable(result.err));
    QVERIFY(result.err.contains("UNVERIFIED: complete, not verified: "));
    QCOMPARE(fileBytes(path("cart.z64")), toBytes(rom));
    // A text report is written next to the dump under its name plus ".txt"; 4194304 bytes is the
    // measured 4 MiB.
    QVERIFY(fileBytes(path("cart.z64.txt")).contains("ROM size: 4194304 bytes (from the probe)"));
    // What Info read (the header, the probe) is not asked of the reader again.
    QCOMPARE(reader_->sessionsOpened(), 2);
}

// `size` is the expected length of the save file, and `before` the standard output lines expected
// before ">Success!".
void TestReaderTool::readSave_data()
{
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("before");   // lines before the start message

    const QByteArray tetris = toBytes(makeRom(64 * 1024, &kNewTetris));
    QTest::newRow("sizes from the table") << tetris << QStringList{} << kSaveSize
                                          << kDeviceLines + newTetrisInfo();
    // With type and size given, Info does not run, so nothing precedes the success line; 0x4000 is
    // 16384 bytes.
    QTest::newRow("sizes given") << toBytes(makeRom(64 * 1024))
                                 << QStringList{"--save-type", "SRAM", "--save-size", "0x4000"}
                                 << 16384 << QStringList{};
    // The size given, "8 K" or 8192 bytes, wins over the table's size, while the type still comes
    // from the table, so Info still runs.
    QTest::newRow("size given overrides the table")
        << tetris << QStringList{"--save-size", "8 K"} << 8192 << kDeviceLines + newTetrisInfo();
    // A size that has no row in the panel is used when it comes from the table.
    QTest::newRow("table size without a panel row")
        << toBytes(makeRom(64 * 1024, &kDezaemon)) << QStringList{} << 98304
        << kDeviceLines
               + knownInfo({"--N64 Cartridge information--", "Title: Dezaemon 3D (Jpn)",
                            "Year: 1998", "Publisher: Athena", "Serial: NUS-CDZJ-JPN",
                            "ROM Size: 16384KB", "RAM Type: SRAM", "RAM Size: 98304B",
                            kBanksSeen, ""},
                           makeRom(64 * 1024, &kDezaemon));
}

void TestReaderTool::readSave()
{
    QFETCH(QByteArray, rom);
    QFETCH(QStringList, options);
    QFETCH(int, size);
    QFETCH(QStringList, before);
    // A 96 KiB pattern replaces sram_ so that the banked row has content in every bank; the other
    // rows read a prefix of the same pattern.
    sram_ = pattern(98304, 0x77);
    const std::vector<uint8_t> image(rom.begin(), rom.end());
    // Only the 96 KiB row gets a banked chip; the rest use attachReader's plain SRAM.
    if (size == 98304)   // the 768 Kbit SRAM is three banks, read bank by bank
        reader_->plugIn(kMount, std::make_shared<sim::ReaderModel>(
                                    image, sim::make_save_chip(sim::SaveKind::BankedSram, sram_)));
    else
        attachReader(image);

    const ToolRun result = run(QStringList{"read-save", path("game.sav")} + options);
    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out, before + QStringList({">Success!", ""}));
    QCOMPARE(result.errLines(), QStringList({"Reading data from save to file:", path("game.sav"),
                                             "Start dump save...", "Dump save finish."}));
    // The file must be the first `size` bytes of the cartridge's save.
    QCOMPARE(fileBytes(path("game.sav")), toBytes(sram_).left(size));
}

void TestReaderTool::writeSave_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("sizes from the table") << QStringList{};
    QTest::newRow("verify") << QStringList{"--verify"};
}

void TestReaderTool::writeSave()
{
    QFETCH(QStringList, options);
    attachReader(makeRom(64 * 1024, &kNewTetris));
    // The 0xA5 pattern differs from sram_'s 0x31 pattern, so the final comparison shows the write
    // reached the cartridge.
    const QByteArray save = toBytes(pattern(kSaveSize, 0xA5));
    QVERIFY(writeFile(path("new.sav"), save));

    const ToolRun result = run(QStringList{"write-save", path("new.sav")} + options);
    QCOMPARE(result.code, kToolSuccess);
    // With --verify the tool also reports "Verify OK." on standard output before the success line.
    const QStringList verified = options.contains("--verify") ? QStringList{"Verify OK."}
                                                              : QStringList{};
    QCOMPARE(result.out, kDeviceLines + newTetrisInfo() + verified + QStringList({">Success!", ""}));
    // Only the first four standard error lines are pinned here; the lines that follow them are not
    // checked in this test.
    QCOMPARE(result.errLines().mid(0, 4),
             QStringList({"Writing save to cartridge from file:", path("new.sav"),
                          "Read file :" + path("new.sav"), "Read 32768 Bytes"}));
    QCOMPARE(toBytes(reader_->model->sram()), save);
    QVERIFY(reader_->model->rejected_blocks().empty());
}

// `options` is the text the refusal uses to name what the user still has to give.
void TestReaderTool::unknownCartridgeNamesTheMissingOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("options");
    QTest::newRow("dump") << QStringList{"dump", "x.n64"} << "--rom-size";
    QTest::newRow("read-save") << QStringList{"read-save", "x.sav"}
                               << "--save-type and --save-size";
    QTest::newRow("write-save with type")
        << QStringList{"write-save", "x.sav", "--save-type", "sram"} << "--save-size";
    QTest::newRow("read-save with size") << QStringList{"read-save", "x.sav", "--save-size", "32KiB"}
                                         << "--save-type";
}

void TestReaderTool::unknownCartridgeNamesTheMissingOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, options);
    attachReader(makeRom(64 * 1024));
    // The save file exists, so write-save fails for the missing options and not for a missing
    // file.
    QVERIFY(writeFile(path("x.sav"), QByteArray(kSaveSize, '\0')));
    const QByteArray sramBefore = toBytes(reader_->model->sram());

    // In every row the FILE is the second argument, placed in the test's folder.
    arguments[1] = path(arguments[1]);
    const ToolRun result = run(arguments);
    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.out, kDeviceLines + unknownFacts(makeRom(64 * 1024)));
    QStringList err = kUnknownLines
        + QStringList{"n64-reader: the cartridge is not in the cartridge table; give " + options};
    // A dump also gets the advice naming the size the probe measured.
    if (arguments.first() == "dump")
        err << "n64-reader: dump it with --rom-size auto (it measures 64 KiB)";
    QCOMPARE(result.errLines(), err);
    QVERIFY(!QFile::exists(path("x.n64")));
    // The cartridge's save must be unchanged after the refusal.
    QCOMPARE(toBytes(reader_->model->sram()), sramBefore);
}

void TestReaderTool::saveTypeRefusals_data()
{
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    // `identified` tells whether Info ran, and so whether the reader was asked anything, before
    // the refusal.
    QTest::addColumn<bool>("identified");   // the Info report came first

    const QString read = "EEPROM saves are on the cartridge's serial line, which this reader "
                         "cannot reach.";
    // Reading and writing are refused with the same sentence.
    const QString write = read;
    const QByteArray goldenEye = toBytes(makeRom(64 * 1024, &kGoldenEye));
    const QByteArray animalForest = toBytes(makeRom(64 * 1024, &kAnimalForest));
    QTest::newRow("EEPROM from the table, read") << goldenEye << QStringList{"read-save", "x.sav"}
                                                 << read << true;
    QTest::newRow("EEPROM from the table, write")
        << goldenEye << QStringList{"write-save", "x.sav"} << write << true;
    // A type given is judged before the reader is asked.
    QTest::newRow("EEPROM given") << goldenEye
                                  << QStringList{"read-save", "x.sav", "--save-type", "eep"}
                                  << read << false;
    // The table gives this row FlashRAM, but the EEPROM type given wins and is refused before the
    // reader is asked.
    QTest::newRow("type given overrides the table")
        << animalForest << QStringList{"write-save", "x.sav", "--save-type", "eep"} << write
        << false;
}

void TestReaderTool::saveTypeRefusals()
{
    QFETCH(QByteArray, rom);
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    QFETCH(bool, identified);
    attachReader(std::vector<uint8_t>(rom.begin(), rom.end()));
    // A 128 KiB file is large enough for any save size, so the refusal cannot come from the file's
    // length.
    QVERIFY(writeFile(path("x.sav"), QByteArray(131072, '\0')));
    const QByteArray sramBefore = toBytes(reader_->model->sram());

    arguments[1] = path(arguments[1]);
    const ToolRun result = run(arguments);
    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.errLines(), QStringList{refusal});
    // Standard error holds only the tool's refusal sentence; no "Not enabled" text appears
    // anywhere in it.
    QVERIFY(!result.err.contains("Not enabled"));
    // Output appears exactly when Info ran, and the platform saw events exactly then too.
    QCOMPARE(!result.out.isEmpty(), identified);
    QCOMPARE(reader_->platform.events().empty(), !identified);
    QCOMPARE(toBytes(reader_->model->sram()), sramBefore);
}

// Standard output holds the results (here only the Info report); everything else is on
// standard error: the lines below are the one and then the other.
void TestReaderTool::operationFailures_data()
{
    // `setup` picks the reader: "reader" is the kNewTetris row, "none" attaches nothing, "unplug"
    // drops the reader mid-dump, and "asteroids" is a row with no save memory.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");

    // The trailing "" is a blank line the tool prints after naming the missing script.
    QTest::newRow("missing script")
        << "reader" << QStringList{"dump", "x.n64", "--rom-size", "2Mbit", "--script", "none.nut"}
        << QStringList{"Not exists script file :", "none.nut", ""};
    QTest::newRow("script is a folder")
        << "reader" << QStringList{"dump", "x.n64", "--rom-size", "2Mbit", "--script", "scripts.d"}
        << QStringList{"n64-reader: --script: scripts.d is a folder, not a script file"};
    // With the size given, no Info is needed, so the failure comes from the dump's own attempt to
    // find the reader.
    QTest::newRow("no reader, sizes given")
        << "none" << QStringList{"dump", "x.n64", "--rom-size", "2Mbit"}
        << QStringList{"Reading data from ROM to file:", "x.n64", "Can not found device.",
                       "FAILED: no file was written."}
               + kNoReaderLines + QStringList{">Operation failure.", ""};
    // The sizes must come from the table, so Info runs first and fails for lack of a reader.
    QTest::newRow("no reader, sizes from the table")
        << "none" << QStringList{"read-save", "x.sav"}
        << QStringList{"Can not found dump device."} + kNoReaderLines;
    QTest::newRow("save file missing")
        << "reader"
        << QStringList{"write-save", "missing.sav", "--save-type", "sram", "--save-size", "256Kbit"}
        << QStringList{"Writing save to cartridge from file:", "missing.sav",
                       "Read file :missing.sav", "Open File error.", ">Operation failure.", ""};
    // short.sav holds kSaveSize - 1 bytes, the 32767 in the message; the message names the lengths
    // that are accepted for this save.
    QTest::newRow("save file too short")
        << "reader" << QStringList{"write-save", "short.sav"}
        << kDeviceLines + newTetrisInfo()
               + QStringList{"Writing save to cartridge from file:", "short.sav",
                             "Read file :short.sav", "Read File error.",
                             "The file holds 32767 bytes; a 32 KiB SRAM save is 32768 bytes "
                             "(cartridge order or word-swapped) or 296960 bytes (RetroArch .srm).",
                             ">Operation failure.", ""};
    QTest::newRow("output folder missing")
        << "reader" << QStringList{"dump", "nowhere/x.n64", "--rom-size", "2Mbit"}
        << QStringList{"Reading data from ROM to file:", "nowhere/x.n64",
                       "Save file error.nowhere/x.n64",
                       "The file can not be written: its folder does not exist.",
                       "FAILED: no file was written.", ">Operation failure.", ""};
    // "*" stands for whatever the script host reports of the failed call; operationFailures keeps
    // the lines on either side of it.
    QTest::newRow("reader unplugged during the dump")
        << "unplug" << QStringList{"dump", "x.n64", "--rom-size", "2Mbit"}
        << QStringList{"Reading data from ROM to file:", "x.n64", "Start dump rom...", "*",
                       ">Operation failure.", ""};
    QTest::newRow("no save memory in the table")
        << "asteroids" << QStringList{"read-save", "x.sav"}
        << kDeviceLines + knownInfo(kAsteroidsLines, makeRom(64 * 1024, &kAsteroids))
               + QStringList{"n64-reader: the cartridge table lists no save memory for this "
                             "cartridge; give --save-size to read or write one anyway"};
}

void TestReaderTool::operationFailures()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);

    // Rebuilt in each pass of the quiet loop, because each pass starts from a fresh reader seam.
    const auto attach = [&] {
        if (setup == "asteroids")
            attachReader(makeRom(64 * 1024, &kAsteroids));
        else if (setup != "none")
            attachReader(makeRom(262144, &kNewTetris));
        if (setup == "unplug") {
            sim::ReaderFaults faults;
            // The reader drops out after 100000 bytes, less than the 262144 bytes of the 2 Mbit
            // dump, so the dump fails partway.
            faults.unplug_after_bytes = 100000;
            reader_->model->set_faults(faults);
        }
    };
    // The files the rows refer to: a save one byte short, and a folder to give as --script.
    QVERIFY(writeFile(path("short.sav"), QByteArray(kSaveSize - 1, '\0')));
    QVERIFY(QDir().mkpath(path("scripts.d")));

    // Paths in the table are relative to the temporary folder; the tool shows them whole.
    const QStringList names{"nowhere/x.n64", "missing.sav", "short.sav", "x.n64", "x.sav",
                            "scripts.d"};
    // Only arguments that are exactly one of the names become full paths; "none.nut" stays
    // relative.
    for (QString &argument : arguments)
        if (names.contains(argument))
            argument = path(argument);
    // In each expected line, the first name found, at the line start or after a non-letter,
    // becomes its full path, and at most one per line. "nowhere/x.n64" is listed before "x.n64" so
    // the longer name wins in "Save file error.nowhere/x.n64".
    for (QString &line : lines) {
        for (const QString &name : names) {
            const int at = line.indexOf(name);
            if (at >= 0 && (at == 0 || !line.at(at - 1).isLetter())) {
                line.replace(at, name.size(), path(name));
                break;
            }
        }
    }

    // Both passes must show the same lines: with --quiet the messages that led to the failure
    // still appear.
    for (const bool quiet : {false, true}) {
        reader_.reset(); // the old seam goes first, so that it restores nothing over the new one
        reader_ = std::make_unique<enginetest::VirtualReader>();
        attach();
        const ToolRun result = run(quiet ? arguments + QStringList{"--quiet"} : arguments);
        QCOMPARE(result.code, kToolFailure);
        // Standard output's lines followed by standard error's, in the order the rows list them.
        QStringList out = result.out + result.errLines();
        const int wildcard = lines.indexOf("*");
        // Keeps the lines before "*" and as many final lines as the row has after it. For the
        // unplug row, "*" is at index 3 and two lines follow, so the last two lines are kept and
        // everything between becomes "*".
        if (wildcard >= 0)   // what the script host reports of the failed call
            out = out.mid(0, wildcard) + QStringList{"*"}
                + out.mid(out.size() - (lines.size() - wildcard - 1));
        // Quiet shows the messages that led to a failure, and only then.
        QCOMPARE(out, lines);
        // A failed run must leave neither output file behind.
        QVERIFY(!QFile::exists(path("x.n64")) && !QFile::exists(path("x.sav")));
    }
}

void TestReaderTool::progressLineOnlyOnATerminal()
{
    // The image is 1 MiB but 32 Mbit (4 MiB) is requested, so the progress counts toward 4.00 MiB.
    attachReader(makeRom(1 << 20));
    // The messages printed before the first progress report; the progress text is taken from just
    // after them.
    const QString messages = "Reading data from ROM to file:\n" + path("cart.n64")
        + "\nStart dump rom...\n";
    for (const bool terminal : {false, true}) {
        // One pass: the progress line of a single transfer.
        const ToolRun result = run({"dump", path("cart.n64"), "--rom-size", "32Mbit",
                                    "--single-pass"}, terminal);
        QCOMPARE(result.code, kToolSuccess);
        QVERIFY(result.err.startsWith(messages));
        QVERIFY(result.err.endsWith("Dump rom finish.\n"));
        // Standard output never holds a carriage return, terminal or not.
        QVERIFY(!result.out.join('\n').contains('\r'));
        if (!terminal) {
            QVERIFY(!result.err.contains('\r'));
            continue;
        }
        // Rewritten in place, one report per read (the first of 256 KiB, the others as long as
        // the reader's speed makes them), in MiB, ended before the next message; the report
        // that closes the run is not shown.
        const QString progress = result.err.mid(messages.size());
        // The first report comes after the first 256 KiB read: 0.25 of 4 MiB is 6.25%, shown as
        // 6%.
        QVERIFY2(progress.startsWith("\r0.25 of 4.00 MiB, 6%"), qPrintable(progress));
        // The last report shows 100%, may add speed and time left, is padded with spaces and ended
        // by a newline before the finish message.
        QVERIFY2(QRegularExpression("\r4.00 of 4.00 MiB, 100%(, [0-9.]+ MiB/s, 0:00 left)? *\n"
                                    "Dump rom finish.\n$")
                     .match(progress)
                     .hasMatch(),
                 qPrintable(progress));
        // At least two reports, the first and the last; exactly two newlines, one ending the
        // progress line and one after the finish message.
        QVERIFY(progress.count('\r') >= 2);
        QCOMPARE(progress.count('\n'), 2);
        // Quiet: no progress line, no messages, of the results the hashes and the verdict.
        const ToolRun quiet =
            run({"dump", path("cart.n64"), "--rom-size", "32Mbit", "--single-pass", "-q"},
                terminal);
        QCOMPARE(quiet.code, kToolSuccess);
        QCOMPARE(quiet.err, QString());
        // Quiet leaves three lines: the CRC32 and SHA-1 line, the verdict and the blank last line,
        // each taken from the non-quiet run's output.
        QCOMPARE(quiet.out.size(), 3);
        QCOMPARE(quiet.out, result.out.filter(QRegularExpression("^(CRC32: |UNVERIFIED: |$)")));
    }
    // Two passes: the line counts one pass until the second read begins, then goes on over the
    // whole job with the pass named; the finish line comes once, after it.
    const ToolRun twice = run({"dump", path("cart.n64"), "--rom-size", "32Mbit"}, true);
    QCOMPARE(twice.code, kToolSuccess);
    const int second = twice.err.indexOf("\rPass 2 of 2 (check): ");
    QVERIFY2(second > 0, qPrintable(twice.err));
    // Before the second pass starts, nothing names a pass or a total of 8 MiB; the first pass
    // reaches its own 4.00 of 4.00 MiB.
    QVERIFY(!twice.err.left(second).contains("Pass") && !twice.err.left(second).contains("of 8"));
    QVERIFY2(twice.err.left(second).contains("\r4.00 of 4.00 MiB, 100%"), qPrintable(twice.err));
    QVERIFY2(QRegularExpression("\rPass 2 of 2 \\(check\\): 8.00 of 8.00 MiB, 100%[^\n]*\n"
                                "Dump rom finish.\n$")
                 .match(twice.err)
                 .hasMatch(),
             qPrintable(twice.err));
    // The finish line appears only once, after both passes.
    QCOMPARE(twice.err.count("Dump rom finish."), 1);
}

// The save on the cartridge is kept before the write, named after the title the table gave;
// with every size given there is no title.
void TestReaderTool::writeSaveKeepsABackup_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("nameEnd");
    // Regex endings: a title from the table, with parentheses and the dot escaped; with all sizes
    // given, a digit, an underscore and three digits before ".sav".
    QTest::newRow("identified") << QStringList{} << " - The New Tetris \\(USA\\)\\.sav";
    QTest::newRow("sizes given") << QStringList{"--save-type", "sram", "--save-size", "256Kbit"}
                                 << "[0-9]_[0-9]{3}\\.sav";
}

void TestReaderTool::writeSaveKeepsABackup()
{
    QFETCH(QStringList, options);
    QFETCH(QString, nameEnd);
    attachReader(makeRom(64 * 1024, &kNewTetris));
    // The backup folder is emptied first, so exactly one backup must appear.
    QVERIFY(QDir(home_->backups()).removeRecursively());
    QVERIFY(writeFile(path("new.sav"), toBytes(pattern(kSaveSize, 0xA5))));

    const ToolRun result = run(QStringList{"write-save", path("new.sav")} + options);
    QCOMPARE(result.code, kToolSuccess);
    const QStringList backups = filesIn(home_->backups());
    QCOMPARE(backups.size(), 1);
    QVERIFY2(QRegularExpression(nameEnd + "$").match(backups.first()).hasMatch(),
             qPrintable(backups.first()));
    const QString backup = home_->backups() + "/" + backups.first();
    // The backup holds the save as it was before the write, which is sram_.
    QCOMPARE(fileBytes(backup), toBytes(sram_));
    QVERIFY(result.errLines().contains("Save backup written: " + backup));
}

// The fault alters 4 bytes of the save from offset 0x200 on, which the verify message reports.
void TestReaderTool::writeSaveVerifyFindsACorruptedWrite()
{
    attachReader(makeRom(64 * 1024, &kNewTetris));
    sim::ReaderFaults faults;
    faults.corrupt_save = {0x200, 4, 0x01};
    reader_->model->set_faults(faults);
    QVERIFY(writeFile(path("new.sav"), toBytes(pattern(kSaveSize, 0xA5))));

    const ToolRun result = run({"write-save", path("new.sav"), "--verify"});
    QCOMPARE(result.code, kToolFailure);
    const QStringList err = result.errLines();
    // The last five lines of standard error are the write's finish, the read-back, the verify
    // failure, the failure line and the blank last line.
    QCOMPARE(err.mid(err.size() - 5, 2),
             QStringList({"Write save finish.", "Reading the save back to verify it..."}));
    // The failure names the backup that restores the save.
    QVERIFY(err.at(err.size() - 3)
                .startsWith("Verify failed: 4 of 32768 bytes differ from the file, the first at "
                            "offset 0x200. The backup "));
    QCOMPARE(err.mid(err.size() - 2), QStringList({">Operation failure.", ""}));
    // On failure, standard output holds only the Info report: no "Verify OK." and no success line.
    QCOMPARE(result.out, kDeviceLines + newTetrisInfo());
}

// Without FILE, dump and read-save name the file after the cartridge, in the current folder,
// and never replace a file that is there; without a table row, the header's name serves.
void TestReaderTool::defaultFileName_data()
{
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");

    const QByteArray tetris = toBytes(makeRom(64 * 1024, &kNewTetris));
    // 2 Mbit of a cartridge the table gives 12 MiB: TRUNCATED, and kept.
    QTest::newRow("dump") << tetris << QStringList{"dump", "--rom-size", "2Mbit"}
                          << "New Tetris, The (USA).z64" << kToolFailure;
    QTest::newRow("read-save") << tetris << QStringList{"read-save"} << "New Tetris, The (USA).sav"
                               << kToolSuccess;
    // A file of the plain name is written first, so the new one gets " (2)"; the 16 KiB size given
    // makes the file 16384 bytes.
    QTest::newRow("taken") << tetris << QStringList{"read-save", "--save-size", "16KiB"}
                           << "New Tetris, The (USA) (2).sav" << kToolSuccess;
    // "%1" is replaced in the test with the header's name, as no table row exists.
    QTest::newRow("unknown cartridge, sizes given")
        << toBytes(makeRom(262144)) << QStringList{"dump", "--rom-size", "2Mbit"} << "%1.z64"
        << kToolSuccess;
    // The extension follows the form of the file.
    QTest::newRow("word-swapped") << tetris << QStringList{"read-save", "--format", "swapped"}
                                  << "New Tetris, The (USA).sra" << kToolSuccess;
}

// A size and a file given by hand skip the look at the cartridge before the dump; the dump's own
// header still finds the table's row, so a dump shorter than its size is TRUNCATED.
void TestReaderTool::sizeAndFileByHandStillMeetTheTable()
{
    // The kNewTetris row's image with a size and a file given, so nothing about the cartridge is
    // asked before the dump.
    const std::vector<uint8_t> tetris = makeRom(64 * 1024, &kNewTetris);
    attachReader(tetris);
    const ToolRun result = run({"dump", path("short.z64"), "--rom-size", "2Mbit", "-q"});
    QCOMPARE(result.code, kToolFailure);
    // 256 KiB is the 2 Mbit read, set against the table's 12 MiB; the verdict says the file stays.
    QVERIFY2(result.out.join('\n').contains("TRUNCATED: 256 KiB read of the table's 12 MiB; the "
                                             "file is kept"),
             qPrintable(result.out.join('\n') + result.err));
    QVERIFY(QFileInfo::exists(path("short.z64")));
}

void TestReaderTool::defaultFileName()
{
    QFETCH(QByteArray, rom);
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(int, code);
    const std::vector<uint8_t> image(rom.begin(), rom.end());
    attachReader(image);
    if (name.contains("%1")) {
        // The header's name is taken as the 20 bytes at 0x20 of the image, with padding and spaces
        // trimmed by simplified().
        const QString header = QString::fromLatin1(rom.mid(0x20, 20)).simplified();
        QVERIFY(!header.isEmpty());
        name = name.arg(header);
    }
    const QByteArray taken("taken");
    // Only the "taken" row expects " (2)"; for it the plain name is written first with known
    // content.
    const bool nameTaken = name.contains(" (2)");
    if (nameTaken)
        QVERIFY(writeFile(path("New Tetris, The (USA).sav"), taken));

    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    const ToolRun result = run(arguments);
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(result.code, code);
    QVERIFY2(result.errLines().contains(path(name)), qPrintable(result.err));
    const QByteArray written = fileBytes(path(name));
    if (arguments.first() == "dump") {
        // The dump is 262144 bytes, the 2 Mbit asked for; only its first bytes, as many as the
        // image holds, are compared with the image.
        QCOMPARE(written.size(), 262144);
        QCOMPARE(written.left(rom.size()), rom);
    } else if (arguments.contains("swapped")) {
        // The swapped file must equal what export_save makes of the cartridge's save in the
        // word-swapped form.
        QCOMPARE(written, export_save(SaveKind::Sram32K, SaveFileFormat::Swapped, toBytes(sram_)).bytes);
    } else {
        // 16384 bytes for the row that gives 16 KiB, the whole 32 KiB save otherwise.
        QCOMPARE(written, toBytes(sram_).left(nameTaken ? 16384 : kSaveSize));
    }
    if (nameTaken)
        QCOMPARE(fileBytes(path("New Tetris, The (USA).sav")), taken);
}

// A standard output that takes nothing (a full disk, here /dev/full) fails the run, even when
// the operation itself went through; the reason goes to standard error.
void TestReaderTool::resultsThatCannotBeWrittenFail_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("info") << QStringList{"info"};
    // "%1" becomes game.z64 in the test folder before the run.
    QTest::newRow("dump --json") << QStringList{"dump", "%1", "--json", "--single-pass"};
    QTest::newRow("help") << QStringList{"--help"};
}

void TestReaderTool::resultsThatCannotBeWrittenFail()
{
    QFETCH(QStringList, arguments);
    attachReader(makeRom(64 * 1024, &kNewTetris));
    arguments.replaceInStrings("%1", path("game.z64"));
    // Writes to /dev/full fail with "No space left on device", so the results cannot reach
    // standard output.
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly));
    QTextStream out(&full);
    QString err;
    QTextStream errStream(&err);
    ToolSetup setup;
    setup.defaultScript = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";

    // The tool is called directly because run() always captures standard output in a string, which
    // never fails.
    QCOMPARE(run_reader_tool(arguments, out, errStream, setup), kToolFailure);
    QVERIFY2(err.endsWith("n64-reader: the results could not be written to standard output: No "
                          "space left on device\n"),
             qPrintable(err));
}

// Nothing the tool prints can steer the terminal: a cartridge title, a path or a script's
// message loses its control characters and escape sequences on the way.
void TestReaderTool::controlCharactersAreDropped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // A tab is kept; it cannot steer the terminal.
    QTest::newRow("plain") << "Title: Zelda\tOK" << "Title: Zelda\tOK";
    // The text is split into adjacent literals because a C++ \x escape takes every hex digit that
    // follows, so "\x01b" would be a single character.
    QTest::newRow("C0 and DEL") << QString("a\x01" "b\x07" "c\x7f" "d\re") << "abcde";
    // A CSI sequence goes whole, parameters and final letter included, leaving only the plain
    // text.
    QTest::newRow("CSI") << "\x1b[2J\x1b[31mred\x1b[0m" << "red";
    // An OSC sequence goes up to its end, either BEL or ST (ESC followed by a backslash).
    QTest::newRow("OSC up to BEL") << "\x1b]0;title\x07rest" << "rest";
    QTest::newRow("OSC up to ST") << "\x1b]8;;http://x\x1b\\link" << "link";
    // ESC and the single character after it are removed: ESC followed by "c" leaves "ab".
    QTest::newRow("two-character escape") << "a\x1b" "cb" << "ab";
    // 0x9B is the one-character CSI, so it and its "1m" go; 0x85 is another C1 control and goes
    // too.
    QTest::newRow("C1 controls") << QString("a") + QChar(0x9B) + "1mb" + QChar(0x85) + "c"
                                 << "abc";
    QTest::newRow("ESC at the end") << "a\x1b" << "a";
    // Non-ASCII letters and CJK characters pass unchanged.
    QTest::newRow("UTF-8 stays") << "Pokémon Stadium 金" << "Pokémon Stadium 金";
}

void TestReaderTool::controlCharactersAreDropped()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(printable_text(text), shown);

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // Both streams go through TextOutput, so a result line and an error line are cleaned the same
    // way as printable_text cleans them.
    TextOutput output(outStream, errStream, false, false);
    // A newline inside a result keeps separating lines, and each line is cleaned separately; the
    // escape in the second line goes too.
    output.result(text + "\nsecond\x1b[1m line");
    output.error(text);
    QCOMPARE(out, shown + "\nsecond line\n");
    QCOMPARE(err, shown + "\n");
}

// A name keeps every character, and shows the control ones as escapes that cannot break a line
// or steer a terminal.
void TestReaderTool::namesShowControlCharactersAsEscapes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "/home/me/Zelda (USA).z64" << "/home/me/Zelda (USA).z64";
    // Line breaks are shown as backslash-n and backslash-r, so the name stays on one line.
    QTest::newRow("line breaks") << "a\nb\rc.z64" << "a\\nb\\rc.z64";
    QTest::newRow("tab") << "a\tb" << "a\\tb";
    // Other control characters become \x with two uppercase hex digits.
    QTest::newRow("escape sequence") << "\x1b[31mred" << "\\x1B[31mred";
    QTest::newRow("other C0, DEL") << QString("a\x01" "b\x7f") << "a\\x01b\\x7F";
    QTest::newRow("C1") << QString("a") + QChar(0x9B) + "b" << "a\\x9Bb";
    // A backslash stays as a single character, and non-ASCII characters stay as they are.
    QTest::newRow("backslash and non-ASCII stay") << "C:\\Pokémon 金" << "C:\\Pokémon 金";
}

void TestReaderTool::namesShowControlCharactersAsEscapes()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(visible_name(name), shown);
}

// A file whose name holds a line break and an escape: written under its real name, shown
// escaped in the start line and in the report.
void TestReaderTool::fileNameWithControlCharactersIsShownEscaped()
{
    attachReader(makeRom(262144));
    // The real file name holds a newline and an escape sequence; the tool must write under it
    // unchanged.
    const QString name = path("two\nlines\x1b[2J.z64");
    const ToolRun result = run({"dump", name, "--rom-size", "2Mbit", "--single-pass"});
    QCOMPARE(result.code, kToolSuccess);
    // Standard error shows the escaped form of the same path.
    QVERIFY2(result.errLines().contains(path("two\\nlines\\x1B[2J.z64")), qPrintable(result.err));
    QCOMPARE(fileBytes(name).size(), 262144);
    // The text report beside the dump names the file in its escaped form too.
    QVERIFY(fileBytes(name + ".txt").startsWith("File: two\\nlines\\x1B[2J.z64\n"));
}

// The watch turns SIGINT, SIGTERM and SIGHUP, repeated ones too, into calls on the event loop,
// and gives the signals back when it ends.
void TestReaderTool::interruptsReachTheirHandlerWhileWatched()
{
    const int watched[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction before[3] {};
    // The dispositions before the watch are recorded so they can be compared after it ends.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sigaction(watched[i], nullptr, &before[i]), 0);
    QList<int> received;
    {
        // The watch lives only in this block; its handler records each signal number it is given.
        const OperationInterrupts interrupts([&received](int signo) { received << signo; });
        QVERIFY(interrupts.active());
        // raise delivers each signal to this process; QTRY_COMPARE runs the event loop until the
        // calls arrive, in the order sent.
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        QTRY_COMPARE(received, (QList<int>{SIGINT, SIGTERM, SIGHUP}));
        // A second SIGINT must reach the handler too, not end the process.
        std::raise(SIGINT);
        QTRY_COMPARE(received.size(), 4);
    }
    // Once the watch is gone, each signal's handler and flags must be back as they were.
    for (int i = 0; i < 3; ++i) {
        struct sigaction now {};
        QCOMPARE(sigaction(watched[i], nullptr, &now), 0);
        QVERIFY(now.sa_handler == before[i].sa_handler);
        QCOMPARE(now.sa_flags, before[i].sa_flags);
    }
}

// Ctrl+C while a dump runs stops it at the next transfer and ends with 130; no file is
// written, an earlier one is kept, and no temporary file is left.
void TestReaderTool::interruptStopsADump_data()
{
    QTest::addColumn<bool>("earlier");
    QTest::newRow("new file") << false;
    QTest::newRow("earlier file") << true;
}

void TestReaderTool::interruptStopsADump()
{
    QFETCH(bool, earlier);
    const uint32_t size = 4 << 20;
    // 4 MiB, matching the 32 Mbit asked for below.
    attachReader(makeRom(size));
    sim::ReaderFaults faults;
    faults.throttle_mbps = 1;   // four seconds for the whole cartridge
    reader_->model->set_faults(faults);
    if (earlier)
        QVERIFY(writeFile(path("cart.n64"), "an older dump"));

    // Interrupts once the worker's reads have begun.
    std::atomic<bool> done{false};
    // Waits until the model has delivered its first dump bytes, then sends SIGINT to the process;
    // `done` lets it give up if the run ended first.
    std::thread interrupter([&] {
        while (!done && reader_->model->dump_bytes_delivered() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done)
            ::kill(::getpid(), SIGINT);
    });
    const ToolRun result = run({"dump", path("cart.n64"), "--rom-size", "32Mbit"});
    // Set before join, so the thread leaves its wait even when no byte was ever delivered.
    done = true;
    interrupter.join();

    // 130 is 128 plus SIGINT's number.
    QCOMPARE(result.code, 130);
    const QStringList err = result.errLines();
    QVERIFY(err.contains("n64-reader: interrupted: the operation stops after the current transfer"));
    QCOMPARE(err.last(), earlier ? "n64-reader: dump cancelled: no file was written; the earlier "
                                       + path("cart.n64") + " is kept"
                                 : QString("n64-reader: dump cancelled: no file was written"));
    // The cancel is said once.
    QCOMPARE(err.filter("cancelled", Qt::CaseInsensitive).size(), 1);
    QVERIFY(result.out.isEmpty());
    // Fewer bytes than one full read were delivered, so the dump stopped early.
    QVERIFY(reader_->model->dump_bytes_delivered() < size);
    // The folder holds only the earlier file, or nothing: no partial or temporary file remains.
    QCOMPARE(filesIn(dir_->path()), earlier ? QStringList{"cart.n64"} : QStringList());
    if (earlier)
        QCOMPARE(fileBytes(path("cart.n64")), QByteArray("an older dump"));
}

// Ctrl+C twice while a save write is writing the cartridge: the tool says it waits, and the
// write runs to its end. The script holds the write after its first piece until the signals
// have been sent, so that they arrive in the middle of it.
void TestReaderTool::interruptsDoNotCutASaveWrite()
{
    attachReader(makeRom(64 * 1024, &kNewTetris));
    const QByteArray save = toBytes(pattern(kSaveSize, 0x5C));
    QVERIFY(writeFile(path("new.sav"), save));
    // The shipped script is the base; its save_write is replaced below by one that pauses.
    QFile shipped(QCoreApplication::applicationDirPath() + "/mapper/n64.nut");
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    // The holding save_write writes chunk by chunk; after the first it creates the BEGAN file and
    // spins until the GO file exists. Both names are placeholders swapped for real paths below.
    const QByteArray holding = R"(
function exists(path) { try { file(path, "r").close(); return true; } catch (e) { return false; } }
function save_write(d, size, total)
{
    for (local done = 0; done < size; done += SAVE_WRITE_CHUNK) {
        cpu_write(d, SAVE_BASE + done, SAVE_WRITE_CHUNK);
        if (done == 0) {
            file("BEGAN", "w").close();
            while (!exists("GO")) {}
        }
    }
}
)";
    // The shipped save_write is renamed and the holding one appended, so only the holding one
    // carries that name.
    const QByteArray script = shipped.readAll().replace(
        "function save_write(", "function shipped_save_write(") + holding;
    QVERIFY(writeFile(path("hold.nut"), QByteArray(script).replace("BEGAN", path("began").toUtf8())
                                            .replace("GO", path("go").toUtf8())));

    std::atomic<bool> done{false};
    // Waits for "began", sends SIGINT twice half a second apart while the write is held, then
    // creates "go" so the write can finish.
    std::thread interrupter([&] {
        while (!done && !QFile::exists(path("began")))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 2 && !done; ++i) {
            ::kill(::getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        writeFile(path("go"), "");
    });
    const ToolRun result = run({"write-save", path("new.sav"), "--script", path("hold.nut")});
    done = true;
    interrupter.join();

    QCOMPARE(result.code, kToolSuccess);
    // Each of the two signals gets its own notice that the write continues.
    QCOMPARE(result.errLines().count(
                 "n64-reader: the save write is not interrupted: it stops after the write"),
             2);
    QCOMPARE(result.out.mid(result.out.size() - 2), QStringList({">Success!", ""}));
    // The whole new save is on the cartridge despite the signals.
    QCOMPARE(toBytes(reader_->model->sram()), save);
}

// A DAT added with dat add verifies a dump it knows, names it when the user named no file, and
// Info lists its game; -q keeps the hashes and the verdict; --json says the same as fields.
void TestReaderTool::datVerifiesTheDump()
{
    // A 1 MiB image with a game code the table does not know, so only the DAT can name it.
    const std::vector<uint8_t> rom = enginetest::makeRom(1 << 20, "NTSP");
    attachReader(rom);
    const QByteArray sha1 =
        QCryptographicHash::hash(toBytes(rom), QCryptographicHash::Sha1).toHex().toUpper();
    // The DAT holds two games; both have the game code in their serial, and only the first carries
    // this image's SHA-1.
    const QByteArray dat =
        "<?xml version=\"1.0\"?>\n<datafile><header><name>Nintendo - Nintendo 64</name>"
        "<version>2026.08.01</version></header>\n"
        "<game name=\"Test Game (Europe)\"><rom name=\"Test Game (Europe).z64\" size=\"1048576\" "
        "sha1=\"" + sha1 + "\" serial=\"NUS-NTSP-EUR\"/></game>\n"
        "<game name=\"Test Game (Europe) (Rev 1)\"><rom name=\"Test Game (Europe) (Rev 1).z64\" "
        "size=\"1048576\" crc=\"0badf00d\" serial=\"NTSP\"/></game>\n</datafile>\n";
    QVERIFY(dattest::writeFile(path("n64.dat"), dat));
    // dat add stores the DAT in the data folder, where every later command finds it.
    QCOMPARE(run({"dat", "add", path("n64.dat")}).code, kToolSuccess);

    const ToolRun info = run({"info"});
    QCOMPARE(info.code, kToolSuccess);
    // Info lists every game of the DAT with that game code, each with the hash its entry gives.
    QCOMPARE(info.out.filter("In Nintendo - Nintendo 64 2026.08.01: "),
             (QStringList{"In Nintendo - Nintendo 64 2026.08.01: 'Test Game (Europe)', SHA-1 " + sha1,
                          "In Nintendo - Nintendo 64 2026.08.01: 'Test Game (Europe) (Rev 1)', "
                          "CRC32 0BADF00D"}));

    // The same facts as fields.
    const ToolRun infoJson = run({"info", "--json"});
    QCOMPARE(infoJson.code, kToolSuccess);
    QCOMPARE(infoJson.out.size(), 1);
    const QJsonObject facts = QJsonDocument::fromJson(infoJson.out.first().toUtf8()).object();
    // "unknown" refers to the built-in table, which has no row; the DAT games are listed apart.
    QCOMPARE(facts["outcome"].toString(), QStringLiteral("unknown"));
    QCOMPARE(facts["header"].toObject()["gameCode"].toString(), QStringLiteral("NTSP"));
    QCOMPARE(facts["probe"].toObject()["size"].toInt(), 1 << 20);
    const QJsonArray games = facts["datGames"].toArray();
    QCOMPARE(games.size(), 2);
    QCOMPARE(games[0].toObject()["game"].toString(), QStringLiteral("Test Game (Europe)"));
    QCOMPARE(games[0].toObject()["sha1"].toString(), QString::fromLatin1(sha1));
    // No "cartridge" object appears without a table row.
    QVERIFY(!facts.contains("cartridge"));

    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    // Both dumps name the file after the DAT's game; the second finds the name taken by the first.
    const ToolRun quiet = run({"dump", "--rom-size", "auto", "-q"});
    const ToolRun json = run({"dump", "--rom-size", "auto", "--json"});
    QVERIFY(QDir::setCurrent(previous));

    // The summary says "read once" although --single-pass is not given.
    const QString verdict = "VERIFIED: Nintendo - Nintendo 64 2026.08.01, 'Test Game (Europe)'; "
                            "read once.";
    QCOMPARE(quiet.code, kToolSuccess);
    // The CRC32 is shown as eight uppercase hex digits, zero-padded on the left.
    QCOMPARE(quiet.out, (QStringList{"CRC32: " + QString::number(sim::crc32(rom.data(), rom.size()), 16)
                                                     .toUpper().rightJustified(8, '0')
                                         + ", SHA-1: " + sha1,
                                     verdict, ""}));
    QCOMPARE(fileBytes(path("Test Game (Europe).z64")), toBytes(rom));
    QCOMPARE(json.code, kToolSuccess);
    const QJsonObject report = QJsonDocument::fromJson(json.out.first().toUtf8()).object();
    QCOMPARE(report["verdict"].toString(), QStringLiteral("VERIFIED"));
    QCOMPARE(report["summary"].toString(), verdict);
    // The JSON run's file got " (2)" because the quiet run had taken the plain name.
    QCOMPARE(report["path"].toString(), path("Test Game (Europe) (2).z64"));
    QCOMPARE(report["noIntroName"].toString(), QStringLiteral("Test Game (Europe)"));
}

// An empty slot: the reader's lines, then one line; no header, no probe.
void TestReaderTool::emptySlotIsOneLine()
{
    attachReader(makeRom(64 * 1024));
    sim::ReaderFaults faults;
    // The reader is there but reports an empty slot.
    faults.no_cartridge = true;
    reader_->model->set_faults(faults);
    const ToolRun result = run({"info"});
    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.out, kDeviceLines);
    QCOMPARE(result.errLines(), QStringList{"No cartridge"});
    // No header, no probe fields either.
    const ToolRun json = run({"info", "--json"});
    QCOMPARE(json.code, kToolFailure);
    // JSON holds only the outcome, no header or probe fields.
    QCOMPARE(json.out, QStringList{"{\"outcome\":\"no cartridge\"}"});
}

// dat add, list and remove keep the DATs in the data folder; a refused file changes nothing.
void TestReaderTool::datCommands()
{
    // The DATs folder is taken as the backups folder's sibling named "dats".
    const QString folder = home_->backups().replace(QLatin1String("/backups"), QLatin1String("/dats"));
    // An XML DAT with three games, a text DAT with two, and a DAT of another system that must be
    // refused.
    QVERIFY(dattest::writeFile(path("n64.xml"), dattest::xmlDat("N64", "20260801-000000", 3)));
    QVERIFY(dattest::writeFile(path("n64.dat"), dattest::textDat("N64 text", "2026.08.01", 2)));
    QVERIFY(dattest::writeFile(path("snes.dat"), dattest::foreignDat()));

    // With no DAT, list succeeds, prints nothing on standard output and explains on standard
    // error.
    ToolRun result = run({"dat", "list"});
    QCOMPARE(result.code, kToolSuccess);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err, "No DAT file has been added; add one with n64-reader dat add FILE.\n");

    result = run({"dat", "add", path("n64.xml")});
    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out, QStringList{"Added 'N64' version 20260801-000000: 3 games. Skipped 1 "
                                     "byte-swapped images (.n64, .v64)."});
    // The added line is a result, so -q keeps it.
    QCOMPARE(run({"dat", "add", path("n64.dat"), "-q"}).out,
             QStringList{"Added 'N64 text' version 2026.08.01: 2 games."});
    // A snapshot of the DATs folder: two entries after the two adds.
    const QStringList before = dattest::folderState(folder);
    QCOMPARE(before.size(), 2);

    result = run({"dat", "add", path("snes.dat")});
    QCOMPARE(result.code, kToolFailure);
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err, "n64-reader: " + path("snes.dat")
                             + " was not added: line 2: the DAT lists no N64 ROM images (.z64), "
                               "only files such as 'Mario (USA).sfc': is it the DAT of another "
                               "system?\n");
    // The refused DAT leaves the folder exactly as it was.
    QCOMPARE(dattest::folderState(folder), before);

    result = run({"dat", "list"});
    QCOMPARE(result.out, (QStringList{"'N64' version 20260801-000000: 3 games",
                                      "'N64 text' version 2026.08.01: 2 games"}));
    result = run({"dat", "remove", "N64 text"});
    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out, QStringList{"Removed 'N64 text' version 2026.08.01."});
    // A second remove of the same name fails, naming it.
    result = run({"dat", "remove", "N64 text"});
    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.err, "n64-reader: no DAT named 'N64 text' has been added\n");
    QCOMPARE(run({"dat", "list"}).out, QStringList{"'N64' version 20260801-000000: 3 games"});
    // No dat command contacts the reader.
    QVERIFY(reader_->platform.events().empty());   // no reader is needed for any of it
}

// SIGTERM while the save on the cartridge is read for the backup: the write never begins, and
// the tool says that nothing was written (not that the save was).
void TestReaderTool::interruptDuringTheBackupWritesNothing()
{
    attachReader(makeRom(64 * 1024, &kNewTetris));
    sim::ReaderFaults faults;
    faults.throttle_mbps = 0.05;   // the 32 KiB backup takes over half a second
    reader_->model->set_faults(faults);
    QVERIFY(writeFile(path("new.sav"), toBytes(pattern(kSaveSize, 0xA5))));

    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // Past the look at the save memory bus: the backup read has begun.
        while (!done && reader_->model->dump_bytes_delivered() <= 2 * 1024)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done)
            ::kill(::getpid(), SIGTERM);
    });
    // With type and size given, Info does not run; the only reads are the look at the bus and the
    // backup.
    const ToolRun result = run({"write-save", path("new.sav"), "--save-type", "sram",
                                "--save-size", "32KiB"});
    done = true;
    interrupter.join();

    // 143 is 128 plus SIGTERM's number.
    QCOMPARE(result.code, 143);
    QCOMPARE(result.errLines().last(),
             "n64-reader: save write cancelled: nothing was written to the cartridge");
    // The cartridge's save is exactly as before.
    QCOMPARE(reader_->model->sram(), sram_);
    for (const sim::ReaderCommand &command : reader_->model->accepted_commands())
        QVERIFY(command.command != 0x04);
}

void TestReaderTool::unknownCartridgeTakesTheSaveMemoryTheBusShows_data()
{
    // The chip kind travels as an int column and is cast back to sim::SaveKind in the test.
    QTest::addColumn<int>("chip");   // sim::SaveKind
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("refusal");   // empty: the save is read
    QTest::newRow("FlashRAM") << int(sim::SaveKind::FlashRam) << QStringList{} << ".sav" << "";
    // The word-swapped FlashRAM file gets ".fla"; native files get ".sav".
    QTest::newRow("FlashRAM, word-swapped")
        << int(sim::SaveKind::FlashRam) << QStringList{"--format", "swapped"} << ".fla" << "";
    QTest::newRow("SRAM in banks") << int(sim::SaveKind::BankedSram) << QStringList{} << ".sav" << "";
    // An empty string in the "refusal" column means the save is read; here nothing answers, so the
    // tool refuses.
    QTest::newRow("nothing on the bus") << int(sim::SaveKind::None) << QStringList{} << ""
        << "n64-reader: the cartridge is not in the cartridge table, and nothing answers on its "
           "save memory bus: it has no SRAM or FlashRAM this reader can reach";
}

// Without a table row and without options, the save memory is what the bus shows, when it
// shows one; the file is named after the header and the form.
void TestReaderTool::unknownCartridgeTakesTheSaveMemoryTheBusShows()
{
    QFETCH(int, chip);
    QFETCH(QStringList, options);
    QFETCH(QString, extension);
    QFETCH(QString, refusal);
    const std::vector<uint8_t> rom = makeRom(64 * 1024);
    const sim::SaveKind kind = sim::SaveKind(chip);
    // The save is sized to the chip kind, so every bank or page holds pattern data.
    const std::vector<uint8_t> save = pattern(sim::save_kind_size(kind), 0x6B);
    // The model is built directly so its save chip is the row's kind, not attachReader's plain
    // SRAM.
    reader_->plugIn(kMount, std::make_shared<sim::ReaderModel>(rom, sim::make_save_chip(kind, save)));

    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    const ToolRun result = run(QStringList{"read-save"} + options);
    QVERIFY(QDir::setCurrent(previous));

    if (!refusal.isEmpty()) {
        QCOMPARE(result.code, kToolFailure);
        QCOMPARE(result.errLines().last(), refusal);
        // A refusal leaves no file in the folder.
        QCOMPARE(filesIn(dir_->path()), QStringList());
        return;
    }
    QCOMPARE(result.code, kToolSuccess);
    // The file is named after the header's 20-byte name plus the extension for its form.
    const QString name = QString::fromLatin1(toBytes(rom).mid(0x20, 20)).simplified() + extension;
    QCOMPARE(filesIn(dir_->path()), QStringList{name});
    // In this table every non-FlashRAM chip that is read is the banked SRAM, which the file format
    // calls Sram96K.
    const SaveKind saveKind = kind == sim::SaveKind::FlashRam ? SaveKind::FlashRam : SaveKind::Sram96K;
    // Only the swapped row has options, so an empty list means the native form.
    const SaveFileFormat format = options.isEmpty() ? SaveFileFormat::Native : SaveFileFormat::Swapped;
    QCOMPARE(fileBytes(path(name)), export_save(saveKind, format, toBytes(save)).bytes);
}

void TestReaderTool::contradictedOverridesAreRefused_data()
{
    // `row` picks the cartridge from the rows array below, and `chip` the save chip actually
    // plugged in.
    QTest::addColumn<int>("row");            // 0 GoldenEye (EEPROM), 1 Animal Forest, 2 New Tetris
    QTest::addColumn<int>("chip");           // sim::SaveKind
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    // EEPROM cartridge with no chip on the bus: an SRAM forced on it finds nothing answering.
    QTest::newRow("SRAM forced on an EEPROM cartridge")
        << 0 << int(sim::SaveKind::None)
        << QStringList{"read-save", "x.sav", "--save-type", "sram", "--save-size", "32KiB"}
        << "The save memory given by hand (32 KiB SRAM) does not fit the cartridge: the bus "
           "shows nothing. Nothing was read or written.";
    // 131072 bytes is the 128 KiB given; the bus shows FlashRAM, so the SRAM given is refused.
    QTest::newRow("128 KiB SRAM forced on a FlashRAM cartridge")
        << 1 << int(sim::SaveKind::FlashRam)
        << QStringList{"write-save", "x.sav", "--save-type", "sram", "--save-size", "128KiB"}
        << "The save memory given by hand (131072 bytes of SRAM) does not fit the cartridge: the "
           "bus shows FlashRAM. Nothing was read or written.";
    // The bus cannot tell here: the FlashRAM commands go out, and what they overwrote on the
    // SRAM goes back.
    QTest::newRow("FlashRAM forced on an SRAM cartridge")
        << 2 << int(sim::SaveKind::Sram)
        << QStringList{"read-save", "x.sav", "--save-type", "flashram", "--save-size", "128KiB"}
        << "*the bytes its commands reached are as they were*";
    // For a write, the backup read in FlashRAM mode fails first, so nothing is written.
    QTest::newRow("FlashRAM forced on an SRAM cartridge, write")
        << 2 << int(sim::SaveKind::Sram)
        << QStringList{"write-save", "x.sav", "--save-type", "flashram", "--save-size", "128KiB"}
        << "Save backup failed: the save on the cartridge could not be read. Nothing was written "
           "to the cartridge.";
}

// Refused with the reason; the save stays as it was, no file and no backup are written.
void TestReaderTool::contradictedOverridesAreRefused()
{
    QFETCH(int, row);
    QFETCH(int, chip);
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    const TableRow *rows[] = {&kGoldenEye, &kAnimalForest, &kNewTetris};
    const sim::SaveKind kind = sim::SaveKind(chip);
    reader_->plugIn(kMount, std::make_shared<sim::ReaderModel>(
                                makeRom(64 * 1024, rows[row]),
                                sim::make_save_chip(kind, pattern(sim::save_kind_size(kind), 0x4E))));
    const std::vector<uint8_t> before = reader_->model->sram();
    // x.sav is a 128 KiB file of 0x33 bytes for writes; for reads it is removed so its existence
    // afterwards shows whether read-save wrote a file.
    QVERIFY(writeFile(path("x.sav"), QByteArray(131072, '\x33')));
    if (arguments.first() == "read-save")
        QVERIFY(QFile::remove(path("x.sav")));
    arguments[1] = path("x.sav");
    // The backup folder is emptied so the final check shows that no backup was made.
    QVERIFY(QDir(home_->backups()).removeRecursively());

    const ToolRun result = run(arguments);

    QCOMPARE(result.code, kToolFailure);
    const QStringList err = result.errLines();
    QCOMPARE(err.mid(err.size() - 2), QStringList({">Operation failure.", ""}));
    // A refusal in asterisks is matched as a substring anywhere in standard error, without its
    // first and last characters; otherwise it must be the third line from the end.
    if (refusal.startsWith('*'))
        QVERIFY2(result.err.contains(refusal.mid(1, refusal.size() - 2)), qPrintable(result.err));
    else
        QCOMPARE(err.at(err.size() - 3), refusal);
    QCOMPARE(reader_->model->sram(), before);
    // The write's own input file remains; read-save must not have made one.
    QCOMPARE(QFile::exists(path("x.sav")), arguments.first() == "write-save");
    QCOMPARE(filesIn(home_->backups()), QStringList());
}

void TestReaderTool::fileInTheOtherOrderNeedsAnExplicitFormat_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("written");
    // `written` tells whether the write goes through, and `swapped` whether the file is swapped
    // back into the cartridge's order on the way.
    QTest::addColumn<bool>("swapped");   // written word-swapped into the cartridge's order
    QTest::newRow("no --format") << QStringList{} << false << false;
    QTest::newRow("--format native, given") << QStringList{"--format", "native"} << true << false;
    QTest::newRow("--format swapped") << QStringList{"--format", "swapped"} << true << true;
}

// A Project64 save of this cartridge (word-swapped, a few bytes on from the save on it): without
// --format the tool refuses and names the option for each order; an explicit --format wins.
void TestReaderTool::fileInTheOtherOrderNeedsAnExplicitFormat()
{
    QFETCH(QStringList, options);
    QFETCH(bool, written);
    QFETCH(bool, swapped);
    attachReader(makeRom(64 * 1024, &kNewTetris));
    // 100 bytes are inverted at every 301st offset, the last at 29799, which is inside 32 KiB;
    // 32668 of 32768 bytes still agree, about 99.7%, shown as 100%.
    QByteArray later = toBytes(sram_);
    for (int i = 0; i < 100; ++i)
        later[i * 301] = char(~later[i * 301]);
    // The file on disk is the altered save in word-swapped form.
    const QByteArray file = export_save(SaveKind::Sram32K, SaveFileFormat::Swapped, later).bytes;
    QVERIFY(writeFile(path("game.sra"), file));

    const ToolRun result = run(QStringList{"write-save", path("game.sra")} + options);

    if (written) {
        QCOMPARE(result.code, kToolSuccess);
        // Swapped: the cartridge gets the altered save back in its own order; native: it gets the
        // file's bytes exactly as they are.
        QCOMPARE(toBytes(reader_->model->sram()), swapped ? later : file);
        return;
    }
    QCOMPARE(result.code, kToolFailure);
    const QStringList err = result.errLines();
    // The line four from the end gives the comparison of both orders; the next names both --format
    // choices.
    QVERIFY2(err.at(err.size() - 4).startsWith("The file matches the save on the cartridge in the "
                                                "other byte order: 100% of its bytes agree read "
                                                "word-swapped, 0% read in the cartridge's order. "
                                                "Nothing was written to the cartridge."),
             qPrintable(result.err));
    QCOMPARE(err.at(err.size() - 3),
             "n64-reader: the file looks word-swapped (as Project64 and mupen64plus keep saves): "
             "give --format swapped to write it so, or --format native to write it as it was read");
    QCOMPARE(reader_->model->sram(), sram_);
}

// The reader folder chosen in the window is searched by the tool as well, and the message about a
// missing reader names it.
void TestReaderTool::readerFolderChosenInTheWindow()
{
    // The attached reader is unplugged, and a second reader sits on a volume the search does not
    // look at by default.
    attachReader(makeRom(64 * 1024, &kNewTetris));
    reader_->model->unplug();
    reader_->platform.add_volume({"/virtual/elsewhere", sim::kDefaultLabel, false,
                                  std::make_shared<sim::ReaderModel>(makeRom(64 * 1024, &kNewTetris))});
    // Without a chosen folder the tool does not find the reader at /virtual/elsewhere.
    QCOMPARE(run({"info"}).code, kToolFailure);

    QVERIFY(set_chosen_reader_folder("/virtual/nothing-here/"));
    ToolRun result = run({"info"});
    QCOMPARE(result.code, kToolFailure);
    // The folder was chosen with a trailing slash; the message names it without one.
    QVERIFY2(result.err.contains("Searched for the reader in: /virtual/nothing-here (the chosen "
                                 "reader folder)\n"),
             qPrintable(result.err));

    QVERIFY(set_chosen_reader_folder("/virtual/elsewhere"));
    result = run({"info"});
    QCOMPARE(result.code, kToolSuccess);
    QVERIFY(result.out.contains("Title: The New Tetris (USA)"));
    // Clearing the choice leaves the shared setting empty again.
    QVERIFY(set_chosen_reader_folder(QString()));
    QCOMPARE(chosen_reader_folder(), QString());
}

// QTEST_MAIN creates the application object that the Settings panel's widgets and the QTRY waits
// on the event loop need.
QTEST_MAIN(TestReaderTool)
#include "reader_tool_test.moc"
