// What a dump ends with: its verdict against the cartridge table's size and the known good dumps
// (the table and added DATs), a dump of nothing that fails, and the name a verified dump takes.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include "cartridge/cartridge_table_dat.h"
#include "engine/blank_dump.h"
#include "engine/dump_report.h"
#include "engine/operation.h"
#include "engine/operation_events.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

constexpr uint32_t MiB = 1u << 20;

class RecordingEvents : public OperationEvents {
public:
    void line(LineKind, const QString &text) override { lines << text; }
    void progress(int32_t, int32_t) override {}
    QStringList lines;
};

// Unlike the hex hashes in the other tests, this returns the raw 20-byte SHA-1, the form DatRom
// stores. Comparisons with report text convert it with toHex.
QByteArray sha1Of(const std::vector<uint8_t> &bytes)
{
    return QCryptographicHash::hash(toBytes(bytes), QCryptographicHash::Sha1);
}

// Builds a good-dump DAT entry for the ROM with the given hash. The serial and the game code are
// the same for every entry.
DatRom datRom(const QString &name, const std::vector<uint8_t> &rom, const QByteArray &sha1)
{
    DatRom entry;
    entry.gameName = name;
    entry.fileName = name + ".z64";
    entry.size = rom.size();
    entry.sha1 = sha1;
    entry.serial = QStringLiteral("NUS-NTSP-EUR");
    entry.gameCodes = {0x4E545350};   // "NTSP"
    return entry;
}

// Wraps the entries in a DAT whose name and version the verdict lines quote. Its game count equals
// its entry count.
DatFile noIntro(const QVector<DatRom> &roms)
{
    DatFile dat;
    dat.name = QStringLiteral("No-Intro");
    dat.version = QStringLiteral("2026.08.01");
    dat.roms = roms;
    dat.games = roms.size();
    return dat;
}

} // namespace

class DumpVerdictTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void blankData_data();
    void blankData();
    void nothingButFillFails_data();
    void nothingButFillFails();
    void sizesAgainstTheTable_data();
    void sizesAgainstTheTable();
    void healthFindingLeadsTheSummary();
    void datVerifiesAndNamesTheDump_data();
    void datVerifiesAndNamesTheDump();
    void datGameWithOtherHashesDiffers();

private:
    OperationOutcome dump(const std::vector<uint8_t> &rom, int32_t size, RomSizeSource source,
                          const sim::ReaderFaults &faults = {});
    QString out(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<VirtualReader> reader_;
    OperationRequest request_;
    RecordingEvents events_;
};

// Sets up as the trust tests do, but with singlePass on, so every summary here ends "read once."
void DumpVerdictTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    reader_ = std::make_unique<VirtualReader>();
    events_.lines.clear();
    request_ = OperationRequest();
    request_.mode = DumpRom;
    request_.fileName = out("game.z64");
    request_.scriptPath = shippedScript();
    request_.singlePass = true;
}

void DumpVerdictTest::cleanup()
{
    reader_.reset();
    dir_.reset();
}

// Unlike the trust tests' helper, this takes the requested size apart from the ROM, so a dump can
// ask for more than the cartridge holds.
OperationOutcome DumpVerdictTest::dump(const std::vector<uint8_t> &rom, int32_t size,
                                       RomSizeSource source, const sim::ReaderFaults &faults)
{
    reader_->plugIn(kReaderRoot, rom);
    reader_->model->set_faults(faults);
    request_.romSize = size;
    request_.romSizeSource = source;
    CancelToken cancel{0};
    Operation operation(request_, events_, cancel);
    return operation.run();
}

// What holds no ROM data at all, word by word.
void DumpVerdictTest::blankData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("blank");   // empty: data
    QByteArray openBus;
    // Each 16-bit word holds the low 16 bits of its own bus address, big-endian, over 0x1000 bytes
    // from 0x10000000.
    for (uint32_t offset = 0; offset < 0x1000; offset += 2) {
        const uint32_t address = 0x10000000 + offset;
        openBus.append(char(address >> 8 & 0xFF)).append(char(address & 0xFF));
    }
    QByteArray mixed = openBus;
    // Puts 0x80 bytes of 0xFF at 0x100 inside the open-bus pattern, so both kinds of no-data
    // appear at once.
    mixed.replace(0x100, 0x80, QByteArray(0x80, '\xFF'));
    QByteArray header = openBus;
    // A single byte off the pattern is enough for the area to count as data.
    header[0] = char(0x80);
    QTest::newRow("0xFF") << QByteArray(0x1000, '\xFF') << "0xFF";
    QTest::newRow("0x00") << QByteArray(0x1000, '\0') << "0x00";
    QTest::newRow("open bus") << openBus << "open bus";
    QTest::newRow("fill and open bus") << mixed << "0x00 or 0xFF fill and open bus";
    QTest::newRow("one byte of data") << header << QString();
}

void DumpVerdictTest::blankData()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, blank);
    const std::optional<BlankDump> found =
        blank_dump(reinterpret_cast<const uint8_t *>(data.constData()), std::size_t(data.size()));
    // When no blank finding is returned, the result compares as the empty string, which is what
    // the data rows expect.
    QCOMPARE(found ? blank_dump_text(*found) : QString(), blank);
}

// An empty slot or a cartridge without contact gives nothing but fill: the dump fails and no file
// is written, also with the size set by hand.
void DumpVerdictTest::nothingButFillFails_data()
{
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("mib");
    QTest::addColumn<int>("source");
    QTest::newRow("0xFF, 1 MiB by hand") << 0xFF << 1 << int(RomSizeSource::User);
    QTest::newRow("0x00, 6 MiB by hand") << 0x00 << 6 << int(RomSizeSource::User);
    QTest::newRow("0xFF, 12 MiB from the table") << 0xFF << 12 << int(RomSizeSource::Table);
}

void DumpVerdictTest::nothingButFillFails()
{
    QFETCH(int, fill);
    QFETCH(int, mib);
    QFETCH(int, source);
    sim::ReaderFaults faults;
    faults.no_cartridge = true;
    // With no cartridge, every read gives the fill byte, whatever ROM is plugged in.
    faults.no_cartridge_fill = uint8_t(fill);
    // The table's size lets the health check stop the dump first; by hand it goes on.
    const OperationOutcome outcome =
        dump(makeRom(MiB), int32_t(mib * MiB), RomSizeSource(source), faults);
    QVERIFY(!outcome.succeeded());
    QCOMPARE(outcome.report->verdict, DumpVerdict::Failed);
    QCOMPARE(events_.lines.last(), QStringLiteral("FAILED: no file was written."));
    // With the size set by hand, the dump runs to its end and finds only fill. From the table, it
    // never starts.
    if (RomSizeSource(source) == RomSizeSource::User) {
        QCOMPARE(outcome.failure, OperationFailure::NoData);
        QCOMPARE(outcome.reason, QStringLiteral("No cartridge, or no contact: nothing but %1 was "
                                                "read.")
                                     .arg(fill == 0xFF ? "0xFF" : "0x00"));
    } else {
        QCOMPARE(outcome.failure, OperationFailure::HeaderCheck);
    }
    // Nothing is left in the directory in either case, not even a report.
    QCOMPARE(dirEntries(dir_->path()), QStringList());
}

// The dump's size against the table's for the identified cartridge: shorter is TRUNCATED, data
// past the dump's end INCOMPLETE (a mirror or open bus there is no data), a measured size that
// differs from the table's is said. The file is kept either way.
void DumpVerdictTest::sizesAgainstTheTable_data()
{
    QTest::addColumn<int>("romMiB");
    QTest::addColumn<int>("mirrorMiB");   // 0: open bus past the ROM
    QTest::addColumn<int>("dumpMiB");
    QTest::addColumn<int>("tableMiB");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("summary");   // its start
    const int table = int(RomSizeSource::Table);
    const int user = int(RomSizeSource::User);
    const int probe = int(RomSizeSource::Probe);
    const int unverified = int(DumpVerdict::Unverified);
    const QString complete = "UNVERIFIED: complete, not verified: no known good dump in the "
                             "cartridge table; ";
    // 1 MiB is shorter than the area the header's check values cover.
    QTest::newRow("1 MiB as the table says")
        << 1 << 0 << 1 << 1 << table << unverified
        << complete + "header checksum not confirmed; read once.";
    // The bytes past 1 MiB repeat the ROM up to 4 MiB. That counts as no data, so the verdict is
    // the same as with open bus.
    QTest::newRow("1 MiB mirrored to 4 MiB")
        << 1 << 4 << 1 << 1 << table << unverified
        << complete + "header checksum not confirmed; read once.";
    // A 6 MiB cartridge dumped whole is still shorter than the table's 8 MiB.
    QTest::newRow("6 MiB of the table's 8")
        << 6 << 0 << 6 << 8 << user << int(DumpVerdict::Truncated)
        << "TRUNCATED: 6 MiB read of the table's 8 MiB; the file is kept; read once.";
    // The cartridge has 12 MiB, but the dump stops at the table's 8 MiB, and there is real data
    // beyond it.
    QTest::newRow("12 MiB cartridge, the table's 8")
        << 12 << 0 << 8 << 8 << table << int(DumpVerdict::Incomplete)
        << "INCOMPLETE: the cartridge holds data past the table's 8 MiB; the file is kept; read "
           "once.";
    // The size set by hand is larger than the table's, but the data past the dump's 8 MiB still
    // makes the dump incomplete, and the summary names the dump's size.
    QTest::newRow("12 MiB cartridge, 8 by hand past the table's 4")
        << 12 << 0 << 8 << 4 << user << int(DumpVerdict::Incomplete)
        << "INCOMPLETE: the cartridge holds data past the dump's 8 MiB; the file is kept; read "
           "once.";
    // The probe measured all 12 MiB, so nothing is missing, and the summary only notes the
    // differing size.
    QTest::newRow("12 MiB measured, the table's 8")
        << 12 << 0 << 12 << 8 << probe << unverified
        << complete + "measured size 12 MiB differs from the table's 8 MiB; read once.";
    QTest::newRow("32 MiB as the table says") << 32 << 0 << 32 << 32 << table << unverified
                                              << complete + "read once.";
}

void DumpVerdictTest::sizesAgainstTheTable()
{
    QFETCH(int, romMiB);
    QFETCH(int, mirrorMiB);
    QFETCH(int, dumpMiB);
    QFETCH(int, tableMiB);
    QFETCH(int, source);
    QFETCH(int, verdict);
    QFETCH(QString, summary);
    // The table's size is set separately from the dump size, which is what lets the rows disagree.
    request_.tableRomSize = int32_t(tableMiB * MiB);
    reader_->plugIn(kReaderRoot, makeRom(uint32_t(romMiB) * MiB));
    if (mirrorMiB > 0)
        reader_->model->set_rom_mirror(uint32_t(mirrorMiB) * MiB);
    request_.romSize = int32_t(dumpMiB * MiB);
    request_.romSizeSource = RomSizeSource(source);
    CancelToken cancel{0};
    const OperationOutcome outcome = Operation(request_, events_, cancel).run();

    QCOMPARE(int(outcome.report->verdict), verdict);
    // Only verdicts that dump_verdict_succeeds accepts count as success; the others fail with
    // DumpSize.
    const bool success = dump_verdict_succeeds(DumpVerdict(verdict));
    QCOMPARE(outcome.succeeded(), success);
    QCOMPARE(outcome.failure, success ? OperationFailure::None : OperationFailure::DumpSize);
    QCOMPARE(events_.lines.last(), summary);
    QCOMPARE(outcome.report->summary, summary);
    QCOMPARE(outcome.outputFile, out("game.z64"));
    // The file is kept even when the verdict fails, at exactly the dumped size.
    QCOMPARE(QFileInfo(out("game.z64")).size(), qint64(dumpMiB) * MiB);
    const QString report = QString::fromUtf8(fileBytes(out("game.z64.txt")));
    // The verdict word and the summary must sit on consecutive lines of the report.
    QVERIFY2(report.contains("\nVerdict: " + dump_verdict_word(DumpVerdict(verdict)) + "\n"
                             + summary + "\n"),
             qPrintable(report));
}

// The size set by hand lets a dump go on past a failed health check; what the check found leads
// the summary, the report and the JSON with the verdict.
void DumpVerdictTest::healthFindingLeadsTheSummary()
{
    sim::ReaderFaults faults;
    // D3 stuck high spoils the header, yet the User source lets the dump go on.
    faults.stuck_data_line = 3;
    faults.stuck_level = true;
    const OperationOutcome outcome = dump(makeRom(MiB), int32_t(MiB), RomSizeSource::User, faults);
    QVERIFY(outcome.succeeded());
    QVERIFY2(outcome.report->summary.startsWith("UNVERIFIED: complete, not verified: "),
             qPrintable(outcome.report->summary));
    QVERIFY2(outcome.report->summary.contains("; the health check found a stuck data line"),
             qPrintable(outcome.report->summary));
    const QString report = QString::fromUtf8(fileBytes(out("game.z64.txt")));
    QVERIFY(report.contains("\nHealth check: Data line D3 is stuck at 1"));
    const QJsonObject health = dump_report_json(*outcome.report)["health"].toObject();
    QCOMPARE(health["ok"].toBool(), false);
    QCOMPARE(health["problems"].toArray().first().toString(), QStringLiteral("a stuck data line"));
}

// A dump an added DAT knows is VERIFIED by it, and a name the program chose gives way to the
// DAT game's; a name the user gave stays.
void DumpVerdictTest::datVerifiesAndNamesTheDump_data()
{
    QTest::addColumn<bool>("defaultName");
    QTest::addColumn<QString>("written");
    QTest::newRow("default name") << true << "Test Game (Europe).z64";
    QTest::newRow("user's name") << false << "game.z64";
}

void DumpVerdictTest::datVerifiesAndNamesTheDump()
{
    QFETCH(bool, defaultName);
    QFETCH(QString, written);
    const std::vector<uint8_t> rom = makeRom(MiB, "NTSP");
    request_.knownDumps = KnownDumps(
        {noIntro({datRom("Test Game (Europe)", rom, sha1Of(rom))}), cartridge_table_dat()});
    if (defaultName) {
        request_.defaultName = NumberedName{dir_->path(), "N64 TEST CARTRIDGE", ".z64"};
        // The name the program chose is numbered, and path(1) gives its first file. The DAT game's
        // name replaces it once the dump verifies.
        request_.fileName = request_.defaultName->path(1);
    }
    const OperationOutcome outcome = dump(rom, int32_t(rom.size()), RomSizeSource::Table);
    QVERIFY2(outcome.succeeded(), qPrintable(events_.lines.join('\n')));
    QCOMPARE(outcome.report->verdict, DumpVerdict::Verified);
    QCOMPARE(events_.lines.last(),
             QStringLiteral("VERIFIED: No-Intro 2026.08.01, 'Test Game (Europe)'; read once."));
    QCOMPARE(outcome.outputFile, out(written));
    // Only the dump and its report are written, both under the written name.
    QCOMPARE(dirEntries(dir_->path()), (QStringList{written, written + ".txt"}));
    QCOMPARE(fileBytes(out(written)), toBytes(rom));
    const QStringList report = QString::fromUtf8(fileBytes(out(written + ".txt"))).split('\n');
    QCOMPARE(report.mid(0, 4), (QStringList{"File: " + written,
                                            "Byte order: big-endian (.z64), as the cartridge bus "
                                            "delivers it",
                                            "Title: N64 TEST CARTRIDGE",
                                            "No-Intro name: Test Game (Europe)"}));
    // The report shows SHA-1 as uppercase hex, so the raw hash is converted to match.
    const QString sha1 = QString::fromLatin1(sha1Of(rom).toHex().toUpper());
    QVERIFY(report.contains("Expected for 'Test Game (Europe)' (No-Intro 2026.08.01): SHA-1 "
                            + sha1));
    const QJsonObject json = dump_report_json(*outcome.report);
    QCOMPARE(json["verdict"].toString(), QStringLiteral("VERIFIED"));
    QCOMPARE(json["expected"].toArray().first().toObject()["hashes"].toObject()["sha1"].toString(),
             sha1);
}

// A DAT game with the cartridge's code whose hashes are others: the dump differs from it, and
// the report gives the expected hashes beside the actual ones. A bad dump never verifies, even
// with the dump's own hashes.
void DumpVerdictTest::datGameWithOtherHashesDiffers()
{
    const std::vector<uint8_t> rom = makeRom(MiB, "NTSP");
    // Has the dump's own hashes but is marked as a bad dump.
    DatRom bad = datRom("Test Game (Europe) [b]", rom, sha1Of(rom));
    bad.status = DatRom::Status::BadDump;
    // Twenty 0x11 bytes make a SHA-1 other than the dump's. The CRC32 is set so the report has an
    // expected CRC32 to show.
    DatRom other = datRom("Test Game (Europe)", rom, QByteArray(20, '\x11'));
    other.crc32 = 0x12345678;
    request_.knownDumps = KnownDumps({noIntro({bad, other})});
    const OperationOutcome outcome = dump(rom, int32_t(rom.size()), RomSizeSource::Table);
    QVERIFY(outcome.succeeded());
    // The bad-dump entry does not verify despite its matching hashes, and the other entry differs
    // from the dump.
    QCOMPARE(outcome.report->verdict, DumpVerdict::Unverified);
    QVERIFY2(outcome.report->summary.startsWith(
                 "UNVERIFIED: complete, not verified: differs from 'Test Game (Europe)' "
                 "(No-Intro 2026.08.01);"),
             qPrintable(outcome.report->summary));
    // Only the good entry is listed as expected; the bad dump is not.
    QCOMPARE(outcome.report->expected.size(), 1);
    const QString report = QString::fromUtf8(fileBytes(out("game.z64.txt")));
    QVERIFY2(report.contains("\nExpected for 'Test Game (Europe)' (No-Intro 2026.08.01): CRC32 "
                             "12345678, SHA-1 1111111111111111111111111111111111111111\nActual: "
                             "CRC32 "),
             qPrintable(report));
}

QTEST_GUILESS_MAIN(DumpVerdictTest)
#include "dump_verdict_test.moc"
