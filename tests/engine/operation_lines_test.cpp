// The wording and kind of every line an operation says, scenario by scenario: the one place that
// pins the engine's sentences. Front ends decide by the kinds; these tables keep the texts the
// user reads from changing by accident.

#include <QCryptographicHash>
#include <QtTest>

#include "cartridge/cartridge_database.h"
#include "cartridge/cartridge_table_dat.h"
#include "cartridge/hex_text.h"
#include "device/reader_lock.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

// Runs one engine operation per scenario against an in-process virtual reader and compares every
// line it emits, written as "kind: text", with a fixed table. lines_data pairs each scenario with
// an operation mode and the expected transcript. lines builds the reader, lock, request and files
// that scenario needs, runs a FamicomThread worker, and collects its lines through observeLines.
// It also requires the same texts, in the same order, on the worker's log. The one line whose text
// depends on the made ROM is masked with "*" and checked on its own against hashes computed here.
constexpr uint32_t kRomSize = 0x180000;   // holds the area the boot check values cover
constexpr int32_t kSaveSize = 32768;

// "kind: text", with the test's folder shown as <dir>.
QStringList transcript(const QList<KindedLine> &lines, const QString &dir)
{
    // int(line.kind) indexes this array, so its order must follow the LineKind values, and each
    // kind added there needs a name here.
    static const char *const names[] = {"step",   "script",  "warning", "finding",   "hashes",
                                        "verdict", "reader", "advice",  "failure", "cancelled"};
    QStringList texts;
    // QString(line.text) is a copy, so replacing the random temporary folder with <dir> leaves the
    // collected lines unchanged.
    for (const KindedLine &line : lines)
        texts << QStringLiteral("%1: %2").arg(QLatin1String(names[int(line.kind)]),
                                              QString(line.text).replace(dir, "<dir>"));
    return texts;
}

// Builds the expected hashes line from the same ROM bytes: CRC32 through sim::crc32 and hex32,
// SHA-1 as upper-case hex.
QString hashLine(const std::vector<uint8_t> &rom)
{
    const QByteArray sha1 = QCryptographicHash::hash(toBytes(rom), QCryptographicHash::Sha1);
    return QStringLiteral("hashes: CRC32: %1, SHA-1: %2")
        .arg(hex32(sim::crc32(rom.data(), rom.size())), QString::fromLatin1(sha1.toHex().toUpper()));
}

// Each value selects a setup branch in lines(); the mode to run comes from the table, not from the
// scenario.
enum class Scenario {
    NoReader,
    Busy,
    ProvenDump,
    UnprovenDump,
    CancelledDump,
    MissingFolder,
    SaveWrite,
    MissingSaveFile,
    MissingEntry,
};

} // namespace

// Lets Scenario serve as a QTest column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(Scenario)

class TestOperationLines : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lines_data();
    void lines();

private:
    std::unique_ptr<TestDataHome> home_;
};

void TestOperationLines::initTestCase()
{
    home_ = std::make_unique<TestDataHome>();
    QVERIFY(home_->isValid());
    qRegisterMetaType<LineKind>();
}

void TestOperationLines::lines_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");   // "*": a line whose text depends on the run

    const QString title = QStringLiteral("Test Cartridge (USA)");
    QTest::newRow("no reader") << Scenario::NoReader << int(DumpRom)
                               << QStringList{"failure: Can not found device.",
                                              "failure: FAILED: no file was written."};
    QTest::newRow("reader busy")
        << Scenario::Busy << int(ReadSave)
        << QStringList{"failure: The reader is busy: another operation (in this or another "
                       "window, or n64-reader) is using it. Nothing was done; try again when it "
                       "has finished."};
    // With a matching table entry the dump is read once; without one (next row) it is read a
    // second time and reported as stable.
    QTest::newRow("proven dump")
        << Scenario::ProvenDump << int(DumpRom)
        << QStringList{"step: Start dump rom...", "step: Dump rom finish.", "*",
                       "finding: Header checksum: OK (CIC-6102)",
                       "finding: Verified: matches the known good dump of '" + title
                           + "' (Built-in cartridge table).",
                       "verdict: VERIFIED: Built-in cartridge table, '" + title + "'; read once."};
    QTest::newRow("dump no known good dump proves")
        << Scenario::UnprovenDump << int(DumpRom)
        << QStringList{"step: Start dump rom...",
                       "step: Reading the dump a second time to check it...",
                       "finding: Stable over two reads.", "step: Dump rom finish.", "*",
                       "finding: Header checksum: OK (CIC-6102)",
                       "finding: No known good dump of this cartridge in the cartridge table.",
                       "verdict: UNVERIFIED: complete, not verified: no known good dump in the "
                       "cartridge table; stable over two reads."};
    QTest::newRow("cancelled dump")
        << Scenario::CancelledDump << int(DumpRom)
        << QStringList{"cancelled: Dump cancelled: no file was written."};
    QTest::newRow("output folder missing")
        << Scenario::MissingFolder << int(ReadSave)
        << QStringList{"failure: Save file error.<dir>/nowhere/out.sav",
                       "failure: The file can not be written: its folder does not exist."};
    QTest::newRow("save write")
        << Scenario::SaveWrite << int(WriteSave)
        << QStringList{"step: Read file :<dir>/in.sav", "step: Read 32768 Bytes",
                       "step: Backing up the save on the cartridge...", "*",
                       "step: Start write save...", "step: Write save finish.",
                       "step: Reading the save back to verify it...", "finding: Verify OK."};
    QTest::newRow("save file missing")
        << Scenario::MissingSaveFile << int(WriteSave)
        << QStringList{"step: Read file :<dir>/in.sav", "failure: Open File error."};
    QTest::newRow("entry function missing")
        << Scenario::MissingEntry << int(ReadSave)
        << QStringList{"failure: The script <dir>/empty.nut has no function save_dump(), which "
                       "this operation calls."};
}

void TestOperationLines::lines()
{
    QFETCH(Scenario, scenario);
    QFETCH(int, mode);
    QFETCH(QStringList, expected);

    // A fresh temporary folder per row keeps output, backups and scripts of one row from meeting
    // another.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    sim::CartSpec made;
    made.size = kRomSize;
    // The same made ROM feeds the reader, the table row's SHA-1 and hashLine, so all three agree.
    const std::vector<uint8_t> rom = sim::make_cart(made);
    VirtualReader reader;
    // NoReader leaves the reader unplugged; otherwise the save area is filled with 0x3C.
    if (scenario != Scenario::NoReader)
        reader.plugIn(kReaderRoot, rom, pattern(kSaveSize, 0x3C));
    // In Busy the test itself holds the lock on kReaderRoot for the whole run, so the worker finds
    // it taken and does nothing.
    ReaderLock holder;
    if (scenario == Scenario::Busy)
        holder = ReaderLock::try_lock(kReaderRoot);

    OperationRequest request;
    request.mode = OperationMode(mode);
    request.scriptPath = shippedScript();
    request.romSize = int32_t(kRomSize);
    request.saveSize = kSaveSize;
    request.backupFolder = dir.filePath("backups");
    request.verifyAfterWrite = true;
    // The default output name; MissingFolder points it into a folder that does not exist, and
    // WriteSave turns it into the input file.
    request.fileName = dir.filePath(mode == DumpRom ? "out.z64" : "out.sav");
    if (scenario == Scenario::MissingFolder)
        request.fileName = dir.filePath("nowhere/out.sav");
    // For WriteSave the file is read, not written; its 0x71 pattern differs from the 0x3C on the
    // cartridge. MissingSaveFile leaves it absent.
    if (mode == WriteSave) {
        request.fileName = dir.filePath("in.sav");
        if (scenario != Scenario::MissingSaveFile)
            QVERIFY(writeFile(request.fileName, toBytes(pattern(kSaveSize, 0x71))));
    }
    // A script without save_dump() makes ReadSave fail before touching the reader.
    if (scenario == Scenario::MissingEntry) {
        request.scriptPath = dir.filePath("empty.nut");
        QVERIFY(writeFile(request.scriptPath, "// nothing\n"));
    }
    const QByteArray sha1 =
        QCryptographicHash::hash(toBytes(rom), QCryptographicHash::Sha1).toHex().toUpper();
    // A table row with the ROM's size, title and SHA-1; only ProvenDump passes it, so UnprovenDump
    // finds no known good dump.
    const CartridgeRecord row{int32_t(rom.size()), 0, 0, 0, 0, "Test Cartridge (USA)", 0, 0, "",
                              "", "", "", "", sha1.constData(), ""};
    if (scenario == Scenario::ProvenDump)
        request.knownDumps = KnownDumps({cartridge_rows_dat(&row, 1)});

    FamicomThread worker;
    worker.setRequest(request);
    // Set before the run starts, so the cancelled row expects only the cancelled line and no step
    // lines.
    worker.cancelRequested = scenario == Scenario::CancelledDump ? 1 : 0;
    QList<KindedLine> lines;
    worker.observeLines(this, [&lines](LineKind kind, const QString &text) {
        lines.append({kind, text});
    });
    const RunRecord run = runWorker(worker);

    // Every line reaches the log signal too, in the same order.
    QCOMPARE(run.log.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(run.log[i], lines[i].text);
    // Only positions marked "*" are overwritten, and only within both lists, so a transcript of
    // the wrong length still fails the comparison below.
    QStringList got = transcript(lines, dir.path());
    for (int i = 0; i < expected.size() && i < got.size(); ++i)
        if (expected[i] == "*")
            got[i] = "*";
    QCOMPARE(got, expected);
    // The masked copy lost the hash text, so the transcript is built again and the line at the "*"
    // position is compared with hashLine.
    if (scenario == Scenario::ProvenDump || scenario == Scenario::UnprovenDump)
        QCOMPARE(transcript(lines, dir.path()).value(expected.indexOf("*")), hashLine(rom));
}

QTEST_MAIN(TestOperationLines)
#include "operation_lines_test.moc"
