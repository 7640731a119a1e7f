// A dump that can be trusted from a worn cartridge, against the in-process virtual reader: the
// health check before the transfer, the second read that repairs a flaky dump or refuses it, and
// the report written beside the dump.

#include <QCryptographicHash>
#include <QJsonObject>
#include <QtTest>

#include "cartridge/cartridge_database.h"
#include "engine/operation.h"
#include "engine/operation_events.h"
#include "engine/output_file.h"
#include "engine/reader_session.h"
#include "engine/second_read.h"
#include "engine/rom_size_probe.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

constexpr uint32_t kRomSize = 0x180000;   // six blocks of the second read

// Keeps every reported line in order, so a test can compare the whole log or only its last line.
class RecordingEvents : public OperationEvents {
public:
    void line(LineKind, const QString &text) override { lines << text; }
    void progress(int32_t, int32_t) override {}
    QStringList lines;
};

// Uppercase hex, the form the report and its JSON use for hashes.
QByteArray sha1Of(const std::vector<uint8_t> &bytes)
{
    return QCryptographicHash::hash(toBytes(bytes), QCryptographicHash::Sha1).toHex().toUpper();
}

QByteArray sha256Of(const std::vector<uint8_t> &bytes)
{
    return QCryptographicHash::hash(toBytes(bytes), QCryptographicHash::Sha256).toHex().toUpper();
}

QByteArray md5Of(const std::vector<uint8_t> &bytes)
{
    return QCryptographicHash::hash(toBytes(bytes), QCryptographicHash::Md5).toHex().toUpper();
}

} // namespace

class DumpTrustTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void healthCheckStopsABadCartridge_data();
    void healthCheckStopsABadCartridge();
    void sizeSetByHandDumpsDespiteTheCheck();
    void secondReadRepairsAFlakyDump();
    void flakyDumpIsExactOrFails();
    void secondReadPlacesTheBusOncePerPass();
    void hopelessDumpFails();
    void verifiedDumpIsReadOnce();
    void singlePassSkipsTheSecondRead();
    void reportDescribesTheDump();
    void probeDecidesByEvidence_data();
    void probeDecidesByEvidence();

private:
    // Runs one whole dump operation against a freshly plugged-in ROM and returns its outcome. The
    // request's other fields are whatever init and the test have set.
    OperationOutcome dump(const std::vector<uint8_t> &rom, RomSizeSource source,
                          const sim::ReaderFaults &faults = {});
    QString out(const QString &name) const { return dir_->filePath(name); }

    // Made fresh by init for each test, so dirEntries sees only that test's files.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<VirtualReader> reader_;
    OperationRequest request_;
    RecordingEvents events_;
    // Rows for the cartridge table. dump points knownDumps at this storage, so fill it before
    // calling dump and do not change it during the run.
    std::vector<CartridgeRecord> rows_;
};

// Each test starts with an empty directory, a new reader, no recorded lines, and a request to dump
// into game.z64 with the shipped script.
void DumpTrustTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    reader_ = std::make_unique<VirtualReader>();
    events_.lines.clear();
    rows_.clear();
    request_ = OperationRequest();
    request_.mode = DumpRom;
    request_.fileName = out("game.z64");
    request_.scriptPath = shippedScript();
}

void DumpTrustTest::cleanup()
{
    reader_.reset();
    dir_.reset();
}

OperationOutcome DumpTrustTest::dump(const std::vector<uint8_t> &rom, RomSizeSource source,
                                     const sim::ReaderFaults &faults)
{
    reader_->plugIn(kReaderRoot, rom);
    reader_->model->set_faults(faults);
    // The requested size always equals the ROM's, so tests that use this helper differ only in the
    // size's source and the faults.
    request_.romSize = int32_t(rom.size());
    request_.romSizeSource = source;
    // With no rows, knownDumps stays as init left it.
    if (!rows_.empty())
        request_.knownDumps = {rows_.data(), rows_.size()};
    CancelToken cancel{0};
    Operation operation(request_, events_, cancel);
    return operation.run();
}

// Each diagnosis has its line and the instruction; a size from the table or the probe stops the
// dump before the transfer and leaves no file.
void DumpTrustTest::healthCheckStopsABadCartridge_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("diagnoses");   // each line starts so

    QTest::newRow("no cartridge") << "no cartridge"
                                  << QStringList{"No cartridge or no contact: the header area reads as all 0xFF."};
    QTest::newRow("all zero") << "zero"
                              << QStringList{"No cartridge or no contact: the header area reads as all 0x00."};
    // D3 stuck at 1 sets bit 3 in each word, so 0x8037 becomes 0x803F and 0x1240 becomes 0x1248.
    QTest::newRow("stuck D3")
        << "stuck 3"
        << QStringList{"Data line D3 is stuck at 1: bit 3 of every 16-bit word of the header area reads 1.",
                       "Not a cartridge header: the first word reads 80 3F 12 48, not 80 37 12 40 in any byte order."};
    // D15 stuck at 0 clears the top bit, so 0x8037 becomes 0x0037; 0x1240 already has that bit
    // clear.
    QTest::newRow("stuck D15 low")
        << "stuck 15"
        << QStringList{"Data line D15 is stuck at 0: bit 15 of every 16-bit word of the header area reads 0.",
                       "Not a cartridge header: the first word reads 00 37 12 40, not 80 37 12 40 in any byte order."};
    // Only the start of this line is fixed, because the rest depends on how the two reads
    // differed.
    QTest::newRow("unstable") << "flaky" << QStringList{"Unstable contact: two reads of the header area differ in "};
    QTest::newRow("no header")
        << "bad first word"
        << QStringList{"Not a cartridge header: the first word reads 12 34 56 78, not 80 37 12 40 in any byte order."};
}

void DumpTrustTest::healthCheckStopsABadCartridge()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, diagnoses);
    std::vector<uint8_t> rom = makeRom(kRomSize);
    sim::ReaderFaults faults;
    if (fault == "no cartridge") {
        faults.no_cartridge = true;
    } else if (fault == "zero") {
        faults.no_cartridge = true;
        faults.no_cartridge_fill = 0x00;
    } else if (fault.startsWith("stuck")) {
        // mid(6) skips the "stuck " prefix and leaves the line number.
        faults.stuck_data_line = fault.mid(6).toInt();
        faults.stuck_level = faults.stuck_data_line != 15;
    } else if (fault == "flaky") {
        faults.flaky_rate = sim::kHopelessFlakyRate;
    } else {
        // Overwrites the ROM's first word, so the header check finds neither byte order of the
        // expected word.
        const uint8_t word[] = {0x12, 0x34, 0x56, 0x78};
        std::copy(word, word + 4, rom.begin());
    }

    // With the table as the size's source, a failed check stops the dump.
    const OperationOutcome outcome = dump(rom, RomSizeSource::Table, faults);

    QVERIFY(!outcome.succeeded());
    const QStringList &log = events_.lines;
    // The diagnoses come first, then three fixed lines: the instruction, the stop and the failure.
    QCOMPARE(log.size(), diagnoses.size() + 3);
    for (int i = 0; i < diagnoses.size(); ++i)
        QVERIFY2(log[i].startsWith(diagnoses[i]), qPrintable(log[i]));
    QCOMPARE(log.mid(diagnoses.size()),
             (QStringList{"Clean the cartridge contacts and insert it again.",
                          "Dump stopped before the transfer: the cartridge failed the health check.",
                          "Dump failed: no file was written."}));
    // 2 * 0x1000 bytes is two reads of 0x1000 bytes for the health check, and nothing of the
    // transfer.
    QCOMPARE(reader_->model->dump_bytes_delivered(), uint64_t(2 * 0x1000));
    QCOMPARE(dirEntries(dir_->path()), QStringList());
    // A failed dump still yields a report, marked Failed.
    QVERIFY(outcome.report);
    QCOMPARE(outcome.report->result, DumpReport::Result::Failed);
}

void DumpTrustTest::sizeSetByHandDumpsDespiteTheCheck()
{
    std::vector<uint8_t> rom = makeRom(kRomSize);
    // Spoils the header's first byte. Because the size's source is User, the check's failure only
    // turns into a warning.
    rom[0] = 0x12;
    const OperationOutcome outcome = dump(rom, RomSizeSource::User);
    QVERIFY(outcome.succeeded());
    QVERIFY(events_.lines.contains("Warning: dumping anyway, as the ROM size was set by hand."));
    QCOMPARE(fileBytes(out("game.z64")), toBytes(rom));
}

// A bit flipped now and then: the blocks that differ are read again until two reads agree, and
// the file is exactly the ROM, its hashes those of the final file.
void DumpTrustTest::secondReadRepairsAFlakyDump()
{
    const std::vector<uint8_t> rom = makeRom(kRomSize);
    sim::ReaderFaults faults;
    faults.flaky_rate = 2u << 20;   // a flipped bit in about one read of a block in eight
    // Counts the seeds whose run repaired something, so the test fails if no seed ever led to a
    // repair.
    int repairedRuns = 0;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        // Calling cleanup and then init gives each seed an empty directory and a new reader, so
        // the file checks see only this run.
        cleanup();
        init();
        faults.flaky_seed = seed;
        const OperationOutcome outcome = dump(rom, RomSizeSource::User, faults);
        QVERIFY2(outcome.succeeded(), qPrintable(events_.lines.join('\n')));
        QCOMPARE(fileBytes(out("game.z64")), toBytes(rom));
        // The expected hash is the ROM's, so it is the hash of the repaired file and not of a
        // flawed first read.
        QCOMPARE(outcome.report->sha1, QString::fromLatin1(sha1Of(rom)));
        QCOMPARE(outcome.report->passes, 2);
        QVERIFY(outcome.report->unstableBlocks.isEmpty());
        if (!outcome.report->repairedBlocks.isEmpty()) {
            ++repairedRuns;
            // The log line gives the number of repaired blocks, so it must agree with the report's
            // list.
            QVERIFY(events_.lines.contains(QStringLiteral(
                "Stable over two reads after re-reading %1 block(s).").arg(outcome.report->repairedBlocks.size())));
        }
    }
    QVERIFY(repairedRuns > 0);
}

// Whatever the flips, a dump through a flaky contact is the ROM or a failure without a file.
void DumpTrustTest::flakyDumpIsExactOrFails()
{
    const std::vector<uint8_t> rom = makeRom(kRomSize);
    sim::ReaderFaults faults;
    faults.flaky_rate = 128 * 1024;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        cleanup();
        init();
        faults.flaky_seed = seed;
        const OperationOutcome outcome = dump(rom, RomSizeSource::User, faults);
        // Either outcome is allowed for any seed. A success must be the exact ROM, and a failure
        // must leave the directory empty.
        if (outcome.succeeded())
            QCOMPARE(fileBytes(out("game.z64")), toBytes(rom));
        else
            QCOMPARE(dirEntries(dir_->path()), QStringList());
    }
}

// The second read places the bus once and reads on from there; only the re-reads of a block
// that differed move it, and the next block then places it again.
void DumpTrustTest::secondReadPlacesTheBusOncePerPass()
{
    const std::vector<uint8_t> rom = makeRom(kRomSize);
    reader_->plugIn(kReaderRoot, rom);
    const ReaderSession session = ReaderSession::open(QString());
    QVERIFY(session.isOpen());
    // Collects, from the reader's command log starting at index from, the address of each
    // set-address command relative to the ROM base.
    const auto placements = [this](std::size_t from) {
        QList<uint32_t> addresses;
        const std::vector<sim::ReaderCommand> commands = reader_->model->accepted_commands();
        for (std::size_t i = from; i < commands.size(); ++i)
            if (commands[i].command == sim::kSetAddress)
                addresses << commands[i].address - sim::kRomBase;
        return addresses;
    };

    for (const bool differs : {false, true}) {
        // What a first pass delivered; with one block read wrong.
        std::vector<uint8_t> dumped = rom;
        if (differs)
            dumped[2 * kSecondReadBlock + 5] ^= 0x10;
        OutputFile output;
        QVERIFY(output.open(out(differs ? "repaired.z64" : "stable.z64")));
        // Snapshot of the command count. The session and reader are shared across both passes, and
        // this lets each pass's placements be counted on their own.
        const std::size_t before = reader_->model->accepted_commands().size();
        CancelToken cancel{0};
        const SecondRead pass = read_dump_again(session.routines(), dumped.data(),
                                                uint32_t(dumped.size()), output, events_, cancel);
        QCOMPARE(pass.result, SecondRead::Result::Stable);
        // The pass repairs the buffer it was given in place, so afterwards the altered byte
        // matches the ROM again.
        QVERIFY(dumped == rom);
        // Trace for the differing case: the pass places the bus at 0 and reads on through block 1.
        // It re-reads block 2 from that block's start, so it must place the bus again at block 3.
        const QList<uint32_t> expected = differs
            ? QList<uint32_t>{0, 2 * kSecondReadBlock, 3 * kSecondReadBlock}
            : QList<uint32_t>{0};
        QCOMPARE(placements(before), expected);
    }
}

void DumpTrustTest::hopelessDumpFails()
{
    // An earlier dump and its report stay together.
    QVERIFY(writeFile(out("game.z64"), "earlier dump"));
    QVERIFY(writeFile(out("game.z64.txt"), "earlier report"));
    sim::ReaderFaults faults;
    faults.flaky_rate = sim::kHopelessFlakyRate;
    const OperationOutcome outcome = dump(makeRom(kRomSize), RomSizeSource::User, faults);
    QVERIFY(!outcome.succeeded());
    // Six blocks of 262144 bytes span the 0x180000-byte ROM, so the reason lists offsets 0x40000
    // apart, from 0 to 0x140000.
    QCOMPARE(outcome.reason,
             QStringLiteral("Unstable dump: no two reads agreed on 6 block(s) of 262144 bytes at "
                            "0x00000000, 0x00040000, 0x00080000, 0x000C0000, 0x00100000, "
                            "0x00140000. No file was written."));
    QCOMPARE(outcome.report->unstableBlocks.size(), 6);
    QCOMPARE(events_.lines.last(), QStringLiteral("Dump failed: no file was written."));
    // Only the earlier files remain, unchanged, so a failed dump neither replaces nor removes
    // them.
    QCOMPARE(dirEntries(dir_->path()), (QStringList{"game.z64", "game.z64.txt"}));
    QCOMPARE(fileBytes(out("game.z64")), QByteArray("earlier dump"));
    QCOMPARE(fileBytes(out("game.z64.txt")), QByteArray("earlier report"));
}

// A dump proven by the table costs one read.
void DumpTrustTest::verifiedDumpIsReadOnce()
{
    const std::vector<uint8_t> rom = makeRom(kRomSize);
    const QByteArray sha1 = sha1Of(rom);
    // A table row with the ROM's size and its SHA-1 as uppercase hex, so the first pass's hash can
    // verify the dump.
    rows_.push_back({int32_t(rom.size()), 0, 0, 0, 0, "Test Cartridge (USA)", 0, 0, "", "", "", "",
                     "", sha1.constData(), "Test Cartridge (USA) (Rev 1)"});
    const OperationOutcome outcome = dump(rom, RomSizeSource::Table);
    QVERIFY(outcome.succeeded());
    // One health check of 2 * 0x1000 bytes plus one ROM's worth of data, so the second read was
    // skipped.
    QCOMPARE(reader_->model->dump_bytes_delivered(), uint64_t(2 * 0x1000 + rom.size()));
    QCOMPARE(outcome.report->passes, 1);
    QCOMPARE(outcome.report->noIntroName, QStringLiteral("Test Cartridge (USA) (Rev 1)"));
    QCOMPARE(events_.lines.last(),
             QStringLiteral("Dump verified against the cartridge table: Test Cartridge (USA)."));
}

void DumpTrustTest::singlePassSkipsTheSecondRead()
{
    // With singlePass set, a probe-sized dump also reads once and delivers the same byte count as
    // a verified dump.
    request_.singlePass = true;
    const std::vector<uint8_t> rom = makeRom(kRomSize);
    const OperationOutcome outcome = dump(rom, RomSizeSource::Probe);
    QVERIFY(outcome.succeeded());
    QCOMPARE(reader_->model->dump_bytes_delivered(), uint64_t(2 * 0x1000 + rom.size()));
    QCOMPARE(events_.lines.last(),
             QStringLiteral("Dump complete but not verified: no known good dump in the cartridge "
                            "table; read once."));
}

// The report beside the dump names everything the dump ended with, and the JSON says the same.
void DumpTrustTest::reportDescribesTheDump()
{
    const std::vector<uint8_t> rom = makeRom(kRomSize);
    // With the probe as the source and no table row, the dump takes two passes, which the report's
    // Passes line records.
    const OperationOutcome outcome = dump(rom, RomSizeSource::Probe);
    QVERIFY(outcome.succeeded());
    const QString text = QString::fromUtf8(fileBytes(out("game.z64.txt")));
    const QStringList lines = text.split('\n');
    const QStringList expected{
        "Result: complete, not verified",
        "Dump complete but not verified: no known good dump in the cartridge table; stable over two reads.",
        "Program version: " N64_READER_VERSION,
        "Reader: " + QString::fromLatin1(sim::kDefaultLabel) + ", firmware " + sim::kDefaultFirmware,
        "Internal name: N64 TEST CARTRIDGE",
        "Game code: NTSE",
        "Region: USA",
        "Version: 0",
        "CIC: CIC-6102",
        QStringLiteral("ROM size: %1 bytes (from the probe)").arg(rom.size()),
        "CRC32: " + QString::number(sim::crc32(rom.data(), rom.size()), 16).toUpper().rightJustified(8, '0'),
        "MD5: " + md5Of(rom),
        "SHA-1: " + sha1Of(rom),
        "SHA-256: " + sha256Of(rom),
        "Header checksum: OK (CIC-6102)",
        "Cartridge table: unknown",
        "Passes: 2",
        "Repaired blocks: none",
        "Unstable blocks: none",
    };
    // Each line must appear somewhere in the report; their order is not checked.
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + "\n---\n" + text));
    // The date and the speed vary from run to run, so only their form or their presence is
    // checked.
    QVERIFY(text.contains(QRegularExpression("\nDate: \\d{4}-\\d\\d-\\d\\dT")));
    QVERIFY(text.contains("\nAverage speed: "));

    // The JSON is built from the outcome's report, not read from the written file.
    const QJsonObject json = dump_report_json(*outcome.report);
    QCOMPARE(json["sha1"].toString(), QString::fromLatin1(sha1Of(rom)));
    QCOMPARE(json["sha256"].toString(), QString::fromLatin1(sha256Of(rom)));
    QCOMPARE(json["md5"].toString(), QString::fromLatin1(md5Of(rom)));
    QCOMPARE(json["romSizeSource"].toString(), QStringLiteral("probe"));
    QCOMPARE(json["passes"].toInt(), 2);
    QCOMPARE(json["header"].toObject()["gameCode"].toString(), QStringLiteral("NTSE"));
}

// The decision from the samples alone, for the cases a made cartridge cannot show.
void DumpTrustTest::probeDecidesByEvidence_data()
{
    QTest::addColumn<QString>("samples");   // one letter per candidate: D F O M U
    QTest::addColumn<int>("size");          // MiB
    QTest::addColumn<QString>("line");
    // Sixteen data samples, so every candidate reads as ROM.
    const QString data16(16, 'D');
    // Sample i stands for the candidate size (i+1) * 4 MiB. Here sample 1 is the first open bus,
    // which gives 8 MiB and an address of 0x10000000 + 0x800000.
    QTest::newRow("open bus") << "DOOOOOOOOOOOOOOO" << 8 << "ROM size 8 MiB: open bus from 0x10800000";
    // Fill before the open bus still counts as ROM, so the first open bus at sample 3 gives 16
    // MiB.
    QTest::newRow("zero tail then open bus") << "DFFOOOOOOOOOOOOO" << 16
                                             << "ROM size 16 MiB: open bus from 0x11000000";
    QTest::newRow("mirror") << "MMMMMMMMMMMMMMMM" << 4 << "ROM size 4 MiB: the ROM repeats from 0x10400000";
    // Fill alone, with no open bus or mirror after it, still gives a size at the first fill, but
    // marks it uncertain.
    QTest::newRow("fill only") << "DDFFFFFFFFFFFFFF" << 12
                               << "ROM size 12 MiB (uncertain): only 0x00 or 0xFF fill from 0x10C00000 on, and no open bus or mirror";
    QTest::newRow("all data") << data16 << 0
                              << "ROM size unknown: the samples showed 4-64 MiB data. Set the ROM size by hand.";
    // A differing read before the open bus leaves the size unknown.
    QTest::newRow("unstable before the end")
        << "DUOOOOOOOOOOOOOO" << 0
        << "ROM size unknown: the samples showed 4 MiB data, 8 MiB differing reads, 12-64 MiB open bus. Set the ROM size by hand.";
}

void DumpTrustTest::probeDecidesByEvidence()
{
    QFETCH(QString, samples);
    QFETCH(int, size);
    QFETCH(QString, line);
    std::vector<RomSample> kinds;
    // Maps each letter to its sample kind; any letter other than D, F, O or M becomes Unstable.
    for (const QChar c : samples)
        kinds.push_back(c == 'D' ? RomSample::Data
                        : c == 'F' ? RomSample::Fill
                        : c == 'O' ? RomSample::OpenBus
                        : c == 'M' ? RomSample::Mirror
                                   : RomSample::Unstable);
    const RomSizeProbe probe = decide_rom_size(kinds);
    // The probe's size is in bytes, and 0 stands for unknown.
    QCOMPARE(probe.size, size << 20);
    QCOMPARE(probe.line, line);
}

QTEST_GUILESS_MAIN(DumpTrustTest)
#include "dump_trust_test.moc"
