// The n64-reader tool in-process against the virtual reader: every command, its exit codes, the
// arguments it refuses, and its files compared with the reader's memory.

#include <QComboBox>
#include <QCryptographicHash>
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
#include "cartridge/settings.h"
#include "cli/operation_interrupts.h"
#include "cli/reader_tool.h"
#include "cli/size_options.h"
#include "engine/rom_header_lines.h"
#include "device/platform/platform_io.h"
#include "sim/n64sim.h"
#include "tests/support/virtual_reader_fixture.h"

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

std::vector<uint8_t> makeRom(uint32_t size, const TableRow *row = nullptr)
{
    sim::CartSpec cartSpec;
    cartSpec.size = size;
    if (row) {
        cartSpec.crc1 = row->crc1;
        cartSpec.crc2 = row->crc2;
        cartSpec.game_code = row->gameCode;
    }
    return sim::make_cart(cartSpec);
}

std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

QByteArray bytesOf(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QStringList kDeviceLines{"--Device information--", "Driver label: N64READER",
                               "Device firmware: N64SIM FW 1.0.0", ""};

const QStringList kUnknownLines{"Can not auto detect cartridge information.",
                                "Make sure:",
                                " 1.Insert a n64 cartridge.",
                                " 2.Turn off anti-virus software.",
                                " 3.Cartrodge damaged or dirty.",
                                " 4.Unknow cartridge(Try to set by yourself).",
                                " 5.Click <info> again to retry.",
                                ""};

const QStringList kNewTetrisLines{"--N64 Cartridge information--", "Title: The New Tetris (USA)",
                                  "Year: 1999", "Publisher: Nintendo", "Serial: NUS-NRIE-USA",
                                  "ROM Size: 12288KB", "RAM Type: SRAM", "RAM Size: 32768B", ""};

// The header lines Info shows for `rom`.
QStringList headerLines(const std::vector<uint8_t> &rom)
{
    return rom_header_lines(rom.data(), std::min<std::size_t>(rom.size(), 0x1000));
}

// Info's lines for a known cartridge: the table's, the header's, the separator.
QStringList knownInfo(const QStringList &tableLines, const std::vector<uint8_t> &rom)
{
    return tableLines.mid(0, tableLines.size() - 1) + headerLines(rom) + QStringList{""};
}

QStringList newTetrisInfo()
{
    return knownInfo(kNewTetrisLines, makeRom(64 * 1024, &kNewTetris));
}

// Info's lines for a small cartridge the table does not know: the header, the measured size,
// the checklist.
QStringList unknownInfo(const std::vector<uint8_t> &rom)
{
    return headerLines(rom) + QStringList{"ROM size 4 MiB: open bus from 0x10400000"} + kUnknownLines;
}

const QStringList kReadTwice{"Reading the dump a second time to check it...", "Stable over two reads."};

// The lines the tool shows after dumping `rom`.
QStringList checkLines(const std::vector<uint8_t> &rom)
{
    QStringList lines;
    for (const VerificationLine &line : verify_dump(rom.data(), rom.size()).lines)
        lines << line.text;
    return lines;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

struct ToolRun {
    int code = -1;
    QStringList out;   // lines
    QString err;
};

} // namespace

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
    void interruptsReachTheirHandlerWhileWatched();
    void interruptStopsADump();

private:
    // Puts a reader with `rom` and a 32 KiB save (or none at all) in place of the system.
    void attachReader(const std::vector<uint8_t> &rom);
    ToolRun run(const QStringList &arguments, bool terminal = false);
    QString path(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<sim::VirtualPlatform> platform_;
    std::shared_ptr<sim::ReaderModel> reader_;
    std::unique_ptr<platform::ScopedPlatformIo> seam_;
    std::vector<uint8_t> sram_;
    std::unique_ptr<enginetest::TestDataHome> home_;
};

void TestReaderTool::initTestCase()
{
    // Save backups land in a temporary home.
    home_ = std::make_unique<enginetest::TestDataHome>();
    QVERIFY(home_->isValid());
    // Should the seam ever be bypassed, the real system must not find a reader either.
    qputenv("N64_READER_VOLUMES", QByteArray("/nonexistent-n64-reader"));
}

void TestReaderTool::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    platform_ = std::make_unique<sim::VirtualPlatform>();
    seam_ = std::make_unique<platform::ScopedPlatformIo>(*platform_);
    sram_ = pattern(kSaveSize, 0x31);
}

void TestReaderTool::cleanup()
{
    seam_.reset();
    reader_.reset();
    platform_.reset();
    dir_.reset();
}

void TestReaderTool::attachReader(const std::vector<uint8_t> &rom)
{
    reader_ = platform_->add_reader(kMount, rom, sram_);
}

ToolRun TestReaderTool::run(const QStringList &arguments, bool terminal)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    ToolSetup setup;
    setup.defaultScript = QCoreApplication::applicationDirPath() + "/mapper/n64.nut";
    setup.progressLine = terminal;

    ToolRun result;
    result.code = run_reader_tool(arguments, outStream, errStream, setup);
    result.out = out.split('\n');
    if (result.out.last().isEmpty())
        result.out.removeLast();
    result.err = err;
    return result;
}

void TestReaderTool::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"backup"} << "unknown command 'backup'";
    QTest::newRow("dump without FILE") << QStringList{"dump"} << "dump needs a FILE";
    QTest::newRow("read-save without FILE") << QStringList{"read-save", "--save-size", "32K"}
                                            << "read-save needs a FILE";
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
    QTest::newRow("ROM size past 31 bits")
        << QStringList{"dump", "a.n64", "--rom-size", "99999999999"}
        << "--rom-size: '99999999999' is not a size";
    QTest::newRow("ROM size without a row")
        << QStringList{"dump", "a.n64", "--rom-size", "9448848"}
        << "--rom-size: 9448848 bytes is not one of the sizes 2 Mbit, 32 Mbit, 64 Mbit, 96 Mbit, "
           "128 Mbit, 160 Mbit, 192 Mbit, 224 Mbit, 256 Mbit, 288 Mbit, 320 Mbit, 352 Mbit, "
           "384 Mbit, 416 Mbit, 448 Mbit, 480 Mbit, 512 Mbit";
    QTest::newRow("EEPROM size has no row")
        << QStringList{"read-save", "a.sav", "--save-size", "512"}
        << "--save-size: 512 bytes is not one of the sizes 2 K, 4 K, 8 K, 16 K, 32 K, 64 K, 128 K";
    QTest::newRow("save name for a ROM size") << QStringList{"dump", "a.n64", "--rom-size", "32K"}
                                              << "--rom-size: '32K' is not a size";
    QTest::newRow("unknown save type")
        << QStringList{"write-save", "a.sav", "--save-type", "nvram"}
        << "--save-type: 'nvram' is not one of sram, eep, flashram";
    QTest::newRow("unknown option") << QStringList{"info", "--force"} << "Unknown option 'force'.";
    QTest::newRow("option without its value") << QStringList{"dump", "a.n64", "--rom-size"}
                                              << "Missing value after '--rom-size'.";
    QTest::newRow("verify on a dump") << QStringList{"dump", "a.n64", "--verify"}
                                      << "--verify does not apply to dump";
    QTest::newRow("save size on a dump") << QStringList{"dump", "a.n64", "--save-size", "32K"}
                                         << "--save-size does not apply to dump";
    QTest::newRow("ROM size on a save") << QStringList{"read-save", "a.sav", "--rom-size", "2Mbit"}
                                        << "--rom-size does not apply to read-save";
}

void TestReaderTool::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    attachReader(makeRom(64 * 1024, &kNewTetris));

    const ToolRun result = run(arguments);
    QCOMPARE(result.code, kToolUsageError);
    QCOMPARE(result.err, "n64-reader: " + error
                             + "\nTry 'n64-reader --help' for more information.\n");
    QVERIFY(result.out.isEmpty());
    QVERIFY(platform_->events().empty());   // the reader was not asked anything
    QVERIFY(!QFile::exists("a.n64") && !QFile::exists("a.sav"));
}

void TestReaderTool::help()
{
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"dump", "-h"}}) {
        const ToolRun result = run(arguments);
        QCOMPARE(result.code, kToolSuccess);
        QVERIFY(result.err.isEmpty());
        const QString text = result.out.join('\n');
        for (const char *part : {"SYNOPSIS", "n64-reader info", "n64-reader dump FILE",
                                 "n64-reader read-save FILE", "n64-reader write-save FILE",
                                 "--verify", "EXIT STATUS", "replaced without a question",
                                 "2 Mbit, 32 Mbit, 64 Mbit"})
            QVERIFY2(text.contains(part), part);
    }
}

void TestReaderTool::sizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rom");
    QTest::addColumn<int>("bytes");   // -1: not a size

    QTest::newRow("decimal") << "12582912" << true << 12582912;
    QTest::newRow("hex") << "0xC00000" << true << 12582912;
    QTest::newRow("hex, capital X") << "0X8000" << false << 32768;
    QTest::newRow("panel name") << "96 Mbit" << true << 12582912;
    QTest::newRow("panel name without space") << "96Mbit" << true << 12582912;
    QTest::newRow("letter case") << "512MBIT" << true << 67108864;
    QTest::newRow("save name") << "32 K" << false << 32768;
    QTest::newRow("save name, small k") << "128k" << false << 131072;
    QTest::newRow("bare M is not a unit") << "96M" << true << -1;
    QTest::newRow("Mbit is no save unit") << "2Mbit" << false << -1;
    QTest::newRow("empty") << "" << true << -1;
    QTest::newRow("sign") << "+32768" << false << -1;
    QTest::newRow("hex without digits") << "0x" << true << -1;
    QTest::newRow("fraction") << "1.5K" << false << -1;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("one past") << "0x80000000" << true << -1;
    QTest::newRow("name past 31 bits") << "16384Mbit" << true << -1;
}

void TestReaderTool::sizes()
{
    QFETCH(QString, text);
    QFETCH(bool, rom);
    QFETCH(int, bytes);
    const std::optional<int32_t> size = parse_size(text, rom ? SizeKind::Rom : SizeKind::Save);
    QCOMPARE(size.value_or(-1), bytes);
}

// The tool takes exactly the sizes the panel offers, under the panel's names.
void TestReaderTool::sizeRowsAreThePanelsRows()
{
    Settings panel;
    const QList<QComboBox *> lists = panel.findChildren<QComboBox *>();
    QCOMPARE(lists.size(), 4);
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
            QCOMPARE(parse_size(c.list->itemText(row), c.kind).value_or(-1), bytes);
            QVERIFY(has_size_row(bytes, c.kind));
            QVERIFY(!has_size_row(bytes + 1, c.kind));
        }
        QCOMPARE(size_row_names(c.kind), names.join(", "));
    }
}

void TestReaderTool::info_data()
{
    QTest::addColumn<bool>("reader");
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("known cartridge") << true << bytesOf(makeRom(64 * 1024, &kNewTetris))
                                     << kToolSuccess << kDeviceLines + newTetrisInfo();
    QTest::newRow("unknown cartridge") << true << bytesOf(makeRom(64 * 1024)) << kToolFailure
                                       << kDeviceLines + unknownInfo(makeRom(64 * 1024));
    QTest::newRow("no reader") << false << QByteArray() << kToolFailure
                               << QStringList{"Can not found dump device."};
}

void TestReaderTool::info()
{
    QFETCH(bool, reader);
    QFETCH(QByteArray, rom);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    if (reader)
        attachReader(std::vector<uint8_t>(rom.begin(), rom.end()));

    const ToolRun result = run({"info"});
    QCOMPARE(result.code, code);
    QCOMPARE(result.out, lines);
    QVERIFY(result.err.isEmpty());
}

void TestReaderTool::dumpWithSizeGivenEqualsTheImage()
{
    const std::vector<uint8_t> rom = makeRom(262144);
    attachReader(rom);
    // An earlier file of that name is replaced.
    QVERIFY(writeFile(path("cart.n64"), "an older dump"));

    const ToolRun result = run({"dump", path("cart.n64"), "--rom-size", "2Mbit"});
    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out, QStringList({"Reading data from ROM to file:", path("cart.n64"),
                                      "Start dump rom...", "Dump rom finish."})
                             + kReadTwice + checkLines(rom)
                             + QStringList({"Dump complete but not verified: no known good dump in "
                                            "the cartridge table; header checksum not confirmed; "
                                            "stable over two reads.",
                                            ">Success!", ""}));
    QVERIFY(result.err.isEmpty());
    QCOMPARE(fileBytes(path("cart.n64")), bytesOf(rom));
    QVERIFY(reader_->rejected_blocks().empty());
}

void TestReaderTool::dumpIdentifiesTheCartridgeFirst()
{
    const std::vector<uint8_t> rom = makeRom(4 << 20, &kAsteroids);
    attachReader(rom);

    // A relative FILE lands in the working directory and is shown with its whole path.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    const ToolRun result = run({"dump", "asteroids.n64"});
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out,
             kDeviceLines
                 + QStringList({"--N64 Cartridge information--",
                                "Title: Asteroids Hyper 64 (USA)", "Year: 1999",
                                "Publisher: Crave Entertainment", "Serial: NUS-NAHE-USA",
                                "ROM Size: 4096KB"})
                 + headerLines(rom)
                 + QStringList({"", "Reading data from ROM to file:",
                                path("asteroids.n64"), "Start dump rom...", "Dump rom finish."})
                 + kReadTwice + checkLines(rom)
                 + QStringList({"Dump complete but not verified: differs from the known good dump "
                                "of Asteroids Hyper 64 (USA); header checksum not confirmed; stable "
                                "over two reads.",
                                ">Success!", ""}));
    // The table's keys over the test cartridge's content: both checks warn, the dump stands.
    QCOMPARE(checkLines(rom).filter("MISMATCH").size(), 1);
    QCOMPARE(checkLines(rom).filter("differs from the known good dump of Asteroids Hyper 64 (USA)")
                 .size(),
             1);
    QCOMPARE(fileBytes(path("asteroids.n64")), bytesOf(rom));
}

// --rom-size auto measures an unknown cartridge; --json leaves stdout to the report alone;
// --single-pass reads once.
void TestReaderTool::dumpWithMeasuredSizeAndJson()
{
    const std::vector<uint8_t> rom = makeRom(4 << 20);
    attachReader(rom);

    const ToolRun result = run({"dump", path("cart.z64"), "--rom-size", "auto", "--json",
                                "--single-pass"});
    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out.size(), 1);   // one line: the object
    const QJsonObject json = QJsonDocument::fromJson(result.out.first().toUtf8()).object();
    QCOMPARE(json["result"].toString(), QStringLiteral("complete, not verified"));
    QCOMPARE(json["romSize"].toInt(), 4 << 20);
    QCOMPARE(json["romSizeSource"].toString(), QStringLiteral("probe"));
    QCOMPARE(json["passes"].toInt(), 1);
    QCOMPARE(json["sha1"].toString(),
             QString::fromLatin1(QCryptographicHash::hash(bytesOf(rom), QCryptographicHash::Sha1)
                                     .toHex()
                                     .toUpper()));
    QVERIFY2(result.err.contains("ROM size 4 MiB: open bus from 0x10400000\n"),
             qPrintable(result.err));
    QVERIFY(result.err.contains("Dump complete but not verified: "));
    QCOMPARE(fileBytes(path("cart.z64")), bytesOf(rom));
    QVERIFY(fileBytes(path("cart.z64.txt")).contains("ROM size: 4194304 bytes (from the probe)"));
}

void TestReaderTool::readSave_data()
{
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("before");   // lines before the start message

    const QByteArray tetris = bytesOf(makeRom(64 * 1024, &kNewTetris));
    QTest::newRow("sizes from the table") << tetris << QStringList{} << kSaveSize
                                          << kDeviceLines + newTetrisInfo();
    QTest::newRow("sizes given") << bytesOf(makeRom(64 * 1024))
                                 << QStringList{"--save-type", "SRAM", "--save-size", "0x4000"}
                                 << 16384 << QStringList{};
    QTest::newRow("size given overrides the table")
        << tetris << QStringList{"--save-size", "8 K"} << 8192 << kDeviceLines + newTetrisInfo();
    // A size that has no row in the panel is used when it comes from the table.
    QTest::newRow("table size without a panel row")
        << bytesOf(makeRom(64 * 1024, &kDezaemon)) << QStringList{} << 98304
        << kDeviceLines
               + knownInfo({"--N64 Cartridge information--", "Title: Dezaemon 3D (Jpn)",
                            "Year: 1998", "Publisher: Athena", "Serial: NUS-CDZJ-JPN",
                            "ROM Size: 16384KB", "RAM Type: SRAM", "RAM Size: 98304B", ""},
                           makeRom(64 * 1024, &kDezaemon));
}

void TestReaderTool::readSave()
{
    QFETCH(QByteArray, rom);
    QFETCH(QStringList, options);
    QFETCH(int, size);
    QFETCH(QStringList, before);
    sram_ = pattern(98304, 0x77);
    attachReader(std::vector<uint8_t>(rom.begin(), rom.end()));

    const ToolRun result = run(QStringList{"read-save", path("game.sav")} + options);
    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out, before + QStringList({"Reading data from save to file:", path("game.sav"),
                                               "Start dump save...", "Dump save finish.",
                                               ">Success!", ""}));
    QCOMPARE(fileBytes(path("game.sav")), bytesOf(sram_).left(size));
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
    const QByteArray save = bytesOf(pattern(kSaveSize, 0xA5));
    // Bytes past the save size are not written.
    QVERIFY(writeFile(path("new.sav"), save + QByteArray(100, 'x')));

    const ToolRun result = run(QStringList{"write-save", path("new.sav")} + options);
    QCOMPARE(result.code, kToolSuccess);
    QCOMPARE(result.out.mid(0, kDeviceLines.size() + newTetrisInfo().size() + 4),
             kDeviceLines + newTetrisInfo()
                 + QStringList({"Writing save to cartridge from file:", path("new.sav"),
                                "Read file :" + path("new.sav"), "Read 32768 Bytes"}));
    QCOMPARE(result.out.mid(result.out.size() - 2), QStringList({">Success!", ""}));
    QCOMPARE(bytesOf(reader_->sram()), save);
    QVERIFY(reader_->rejected_blocks().empty());
}

void TestReaderTool::unknownCartridgeNamesTheMissingOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("options");
    QTest::newRow("dump") << QStringList{"dump", "x.n64"} << "--rom-size";
    QTest::newRow("read-save") << QStringList{"read-save", "x.sav"}
                               << "--save-type and --save-size";
    QTest::newRow("write-save with type")
        << QStringList{"write-save", "x.sav", "--save-type", "sram"} << "--save-size";
    QTest::newRow("read-save with size") << QStringList{"read-save", "x.sav", "--save-size", "32K"}
                                         << "--save-type";
}

void TestReaderTool::unknownCartridgeNamesTheMissingOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, options);
    attachReader(makeRom(64 * 1024));
    QVERIFY(writeFile(path("x.sav"), QByteArray(kSaveSize, '\0')));
    const QByteArray sramBefore = bytesOf(reader_->sram());

    arguments[1] = path(arguments[1]);
    const ToolRun result = run(arguments);
    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.out, kDeviceLines + unknownInfo(makeRom(64 * 1024)));
    QCOMPARE(result.err, "n64-reader: the cartridge is not in the cartridge table; give " + options
                             + "\n");
    QVERIFY(!QFile::exists(path("x.n64")));
    QCOMPARE(bytesOf(reader_->sram()), sramBefore);
}

void TestReaderTool::saveTypeRefusals_data()
{
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("identified");   // the Info report came first

    const QString read = "Not enabled (EEP/FRAM Read) in this client";
    const QString write = "Not enabled (EEP/FRAM Write) in this client";
    const QByteArray goldenEye = bytesOf(makeRom(64 * 1024, &kGoldenEye));
    const QByteArray animalForest = bytesOf(makeRom(64 * 1024, &kAnimalForest));
    QTest::newRow("EEPROM from the table, read") << goldenEye << QStringList{"read-save", "x.sav"}
                                                 << read << true;
    QTest::newRow("FlashRAM from the table, write")
        << animalForest << QStringList{"write-save", "x.sav"} << write << true;
    // A type given is judged before the reader is asked.
    QTest::newRow("EEPROM given") << goldenEye
                                  << QStringList{"read-save", "x.sav", "--save-type", "eep"}
                                  << read << false;
    QTest::newRow("FlashRAM given, size given")
        << animalForest
        << QStringList{"write-save", "x.sav", "--save-type", "flashram", "--save-size", "128K"}
        << write << false;
    QTest::newRow("type given overrides the table")
        << goldenEye << QStringList{"write-save", "x.sav", "--save-type", "fram"} << write << false;
}

void TestReaderTool::saveTypeRefusals()
{
    QFETCH(QByteArray, rom);
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    QFETCH(bool, identified);
    attachReader(std::vector<uint8_t>(rom.begin(), rom.end()));
    QVERIFY(writeFile(path("x.sav"), QByteArray(131072, '\0')));
    const QByteArray sramBefore = bytesOf(reader_->sram());

    arguments[1] = path(arguments[1]);
    const ToolRun result = run(arguments);
    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.out.last(), refusal);
    QCOMPARE(result.out.size() > 1, identified);
    QCOMPARE(platform_->events().empty(), !identified);
    QVERIFY(result.err.isEmpty());
    QCOMPARE(bytesOf(reader_->sram()), sramBefore);
}

void TestReaderTool::operationFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing script")
        << "reader" << QStringList{"dump", "x.n64", "--rom-size", "2Mbit", "--script", "none.nut"}
        << QStringList{"Not exists script file :", "none.nut", ""} << QString();
    QTest::newRow("no reader, sizes given")
        << "none" << QStringList{"dump", "x.n64", "--rom-size", "2Mbit"}
        << QStringList{"Reading data from ROM to file:", "x.n64", "Can not found device.",
                       "Dump failed: no file was written.", ">Operation failure.", ""}
        << QString();
    QTest::newRow("no reader, sizes from the table")
        << "none" << QStringList{"read-save", "x.sav"} << QStringList{"Can not found dump device."}
        << QString();
    QTest::newRow("save file missing")
        << "reader"
        << QStringList{"write-save", "missing.sav", "--save-type", "sram", "--save-size", "32K"}
        << QStringList{"Writing save to cartridge from file:", "missing.sav",
                       "Read file :missing.sav", "Open File error.", ">Operation failure.", ""}
        << QString();
    QTest::newRow("save file too short")
        << "reader" << QStringList{"write-save", "short.sav"}
        << kDeviceLines + newTetrisInfo()
               + QStringList{"Writing save to cartridge from file:", "short.sav",
                             "Read file :short.sav", "Read File error.", ">Operation failure.",
                             ""}
        << QString();
    QTest::newRow("output folder missing")
        << "reader" << QStringList{"dump", "nowhere/x.n64", "--rom-size", "2Mbit"}
        << QStringList{"Reading data from ROM to file:", "nowhere/x.n64",
                       "Save file error.nowhere/x.n64",
                       "The file can not be written: its folder does not exist.",
                       "Dump failed: no file was written.", ">Operation failure.", ""}
        << QString();
    QTest::newRow("reader unplugged during the dump")
        << "unplug" << QStringList{"dump", "x.n64", "--rom-size", "2Mbit"}
        << QStringList{"Reading data from ROM to file:", "x.n64", "Start dump rom...", "*",
                       ">Operation failure.", ""}
        << QString();
    QTest::newRow("no save memory in the table")
        << "asteroids" << QStringList{"read-save", "x.sav"}
        << kDeviceLines
               + knownInfo({"--N64 Cartridge information--", "Title: Asteroids Hyper 64 (USA)",
                            "Year: 1999", "Publisher: Crave Entertainment", "Serial: NUS-NAHE-USA",
                            "ROM Size: 4096KB", ""},
                           makeRom(64 * 1024, &kAsteroids))
        << "n64-reader: the cartridge table lists no save memory for this cartridge; give "
           "--save-size to read or write one anyway\n";
}

void TestReaderTool::operationFailures()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);

    if (setup == "asteroids")
        attachReader(makeRom(64 * 1024, &kAsteroids));
    else if (setup != "none")
        attachReader(makeRom(262144, &kNewTetris));
    if (setup == "unplug") {
        sim::ReaderFaults faults;
        faults.unplug_after_bytes = 100000;
        reader_->set_faults(faults);
    }
    QVERIFY(writeFile(path("short.sav"), QByteArray(kSaveSize - 1, '\0')));

    // Paths in the table are relative to the temporary folder; the tool shows them whole.
    const QStringList names{"nowhere/x.n64", "missing.sav", "short.sav", "x.n64", "x.sav"};
    for (QString &argument : arguments)
        if (names.contains(argument))
            argument = path(argument);
    for (QString &line : lines) {
        const auto name = std::find_if(names.begin(), names.end(),
                                       [&line](const QString &n) { return line.endsWith(n); });
        if (name != names.end())
            line = line.left(line.size() - name->size()) + path(*name);
    }

    const ToolRun result = run(arguments);
    QCOMPARE(result.code, kToolFailure);
    QStringList out = result.out;
    const int wildcard = lines.indexOf("*");
    if (wildcard >= 0)   // what the script host reports of the failed call
        out = out.mid(0, wildcard) + QStringList{"*"} + out.mid(out.size() - (lines.size() - wildcard - 1));
    QCOMPARE(out, lines);
    QCOMPARE(result.err, error);
    QVERIFY(!QFile::exists(path("x.n64")) && !QFile::exists(path("x.sav")));
}

void TestReaderTool::progressLineOnlyOnATerminal()
{
    attachReader(makeRom(1 << 20));
    for (const bool terminal : {false, true}) {
        // One pass: the progress line of a single transfer.
        const ToolRun result = run({"dump", path("cart.n64"), "--rom-size", "32Mbit",
                                    "--single-pass"}, terminal);
        QCOMPARE(result.code, kToolSuccess);
        if (!terminal) {
            QVERIFY(result.err.isEmpty());
            continue;
        }
        // Rewritten in place, one report per script read, ended before the next message;
        // the report that closes the run is not shown.
        QVERIFY2(result.err.startsWith("\r262144 of 4194304 bytes, 6%"), qPrintable(result.err));
        QVERIFY2(QRegularExpression("\r4194304 of 4194304 bytes, 100%(, [0-9.]+ MB/s, 0:00 left)? *\n$")
                     .match(result.err)
                     .hasMatch(),
                 qPrintable(result.err));
        QCOMPARE(result.err.count('\r'), 16);
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY(!result.err.contains(" of 1 bytes"));
    }
}

// The save on the cartridge is kept before the write, named after the title the table gave;
// with every size given there is no title.
void TestReaderTool::writeSaveKeepsABackup_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("nameEnd");
    QTest::newRow("identified") << QStringList{} << " - The New Tetris \\(USA\\)\\.sav";
    QTest::newRow("sizes given") << QStringList{"--save-type", "sram", "--save-size", "32K"}
                                 << "[0-9]_[0-9]{3}\\.sav";
}

void TestReaderTool::writeSaveKeepsABackup()
{
    QFETCH(QStringList, options);
    QFETCH(QString, nameEnd);
    attachReader(makeRom(64 * 1024, &kNewTetris));
    QVERIFY(QDir(home_->backups()).removeRecursively());
    QVERIFY(writeFile(path("new.sav"), bytesOf(pattern(kSaveSize, 0xA5))));

    const ToolRun result = run(QStringList{"write-save", path("new.sav")} + options);
    QCOMPARE(result.code, kToolSuccess);
    const QStringList backups = filesIn(home_->backups());
    QCOMPARE(backups.size(), 1);
    QVERIFY2(QRegularExpression(nameEnd + "$").match(backups.first()).hasMatch(),
             qPrintable(backups.first()));
    const QString backup = home_->backups() + "/" + backups.first();
    QCOMPARE(fileBytes(backup), bytesOf(sram_));
    QVERIFY(result.out.contains("Save backup written: " + backup));
}

void TestReaderTool::writeSaveVerifyFindsACorruptedWrite()
{
    attachReader(makeRom(64 * 1024, &kNewTetris));
    sim::ReaderFaults faults;
    faults.corrupt_save = {0x200, 4, 0x01};
    reader_->set_faults(faults);
    QVERIFY(writeFile(path("new.sav"), bytesOf(pattern(kSaveSize, 0xA5))));

    const ToolRun result = run({"write-save", path("new.sav"), "--verify"});
    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.out.mid(result.out.size() - 5),
             QStringList({"Write save finish.", "Reading the save back to verify it...",
                          "Verify failed: 4 of 32768 bytes differ from the file, the first at "
                          "offset 0x200.",
                          ">Operation failure.", ""}));
}

// The watch turns SIGINT and SIGTERM into calls on the event loop, and gives the signals back
// when it ends.
void TestReaderTool::interruptsReachTheirHandlerWhileWatched()
{
    struct sigaction before[2] {};
    QCOMPARE(sigaction(SIGINT, nullptr, &before[0]), 0);
    QCOMPARE(sigaction(SIGTERM, nullptr, &before[1]), 0);
    QList<int> received;
    {
        const OperationInterrupts interrupts([&received](int signo) { received << signo; });
        QVERIFY(interrupts.active());
        std::raise(SIGINT);
        std::raise(SIGTERM);
        QTRY_COMPARE(received, (QList<int>{SIGINT, SIGTERM}));
    }
    const int watched[] = {SIGINT, SIGTERM};
    for (int i = 0; i < 2; ++i) {
        struct sigaction now {};
        QCOMPARE(sigaction(watched[i], nullptr, &now), 0);
        QVERIFY(now.sa_handler == before[i].sa_handler);
        QCOMPARE(now.sa_flags, before[i].sa_flags);
    }
}

// Ctrl+C while a dump runs stops it at the next transfer; no file, no temporary file.
void TestReaderTool::interruptStopsADump()
{
    const uint32_t size = 4 << 20;
    attachReader(makeRom(size));
    sim::ReaderFaults faults;
    faults.throttle_mbps = 1;   // four seconds for the whole cartridge
    reader_->set_faults(faults);

    // Interrupts once the worker's reads have begun.
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done && reader_->dump_bytes_delivered() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done)
            ::kill(::getpid(), SIGINT);
    });
    const ToolRun result = run({"dump", path("cart.n64"), "--rom-size", "32Mbit"});
    done = true;
    interrupter.join();

    QCOMPARE(result.code, kToolFailure);
    QCOMPARE(result.err, "n64-reader: interrupted: the operation stops after the current transfer\n");
    QVERIFY2(result.out.join('\n').contains("Dump cancelled: no file was written"), qPrintable(result.out.join('\n')));
    QCOMPARE(result.out.mid(result.out.size() - 2), QStringList({">Operation failure.", ""}));
    QVERIFY(reader_->dump_bytes_delivered() < size);
    QCOMPARE(filesIn(dir_->path()), QStringList());
}

QTEST_MAIN(TestReaderTool)
#include "reader_tool_test.moc"
