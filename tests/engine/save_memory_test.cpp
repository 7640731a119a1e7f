// Save reads and writes of every save memory the cartridge bus reaches, and the save file
// formats, through the worker and the shipped script against the in-process virtual reader.

#include <QtTest>

#include "cartridge/save_file_format.h"
#include "cartridge/save_type.h"
#include "engine/save_memory_look.h"
#include "engine/save_order_check.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

// Sizes in bytes of the three save memories the bus reaches: 131072, 98304 and 32768.
constexpr int32_t kFlashSize = 128 * 1024;
constexpr int32_t kBankedSize = 96 * 1024;
constexpr int32_t kSramSize = 32 * 1024;

// Tallies the two command codes the tests care about; total is their sum.
struct Commands {
    int setAddress = 0;
    int writeMemory = 0;
    int total() const { return setAddress + writeMemory; }
};

// Counts accepted commands by code: 0x02 as a set address and 0x04 as a memory write. Every other
// code is skipped.
Commands countCommands(const std::vector<sim::ReaderCommand> &commands)
{
    Commands counted;
    for (const sim::ReaderCommand &command : commands) {
        if (command.command == 0x02)
            ++counted.setAddress;
        else if (command.command == 0x04)
            ++counted.writeMemory;
    }
    return counted;
}

// True if the top byte of any FlashRAM command word is one of four op codes. The write test counts
// 0x4B words as sector erases and 0xA5 words as page programs. The mask drops the low field, so
// 0x4B000180 matches as 0x4B000000.
bool hasEraseOrProgram(const std::vector<uint32_t> &commands)
{
    for (const uint32_t word : commands) {
        const uint32_t op = word & 0xFF000000;
        if (op == 0x4B000000 || op == 0x3C000000 || op == 0xA5000000 || op == 0xB4000000)
            return true;
    }
    return false;
}

} // namespace

// Drives the worker with the shipped script against a fresh virtual reader per test. It then
// checks the reader model's save bytes, its accepted commands, its FlashRAM command words and the
// worker's log and outcome.
class TestSaveMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void flashRamIsIdentifiedAndRead_data();
    void flashRamIsIdentifiedAndRead();
    void flashRamWriteErasesProgramsAndReadsBack_data();
    void flashRamWriteErasesProgramsAndReadsBack();
    void unknownChipIsRefusedWithNothingWritten_data();
    void unknownChipIsRefusedWithNothingWritten();
    void flashRamWriteCutShortNamesTheBackup();
    void cancelDuringAFlashRamWriteLetsItFinish();
    void bankedSramRoundTrip();
    void eepromIsRefusedWithTheReason_data();
    void eepromIsRefusedWithTheReason();
    void fileFormatsBothWays_data();
    void fileFormatsBothWays();
    void srmKeepsItsOtherParts();
    void formatWithoutAPlaceIsRefused_data();
    void formatWithoutAPlaceIsRefused();

    void flashWriteWaitsForTheWholeReadyAnswer_data();
    void flashWriteWaitsForTheWholeReadyAnswer();
    void flashThatNeverGetsReadyNamesTheStepAndTheBackup();
    void flashCommandsLeaveAnSramAsItWas_data();
    void flashCommandsLeaveAnSramAsItWas();
    void contradictedSaveTypeIsRefusedBeforeAnything_data();
    void contradictedSaveTypeIsRefusedBeforeAnything();
    void fileInTheOtherByteOrderIsStopped_data();
    void fileInTheOtherByteOrderIsStopped();
    void cancelBeforeTheFirstChangeWritesNothing();
    void commandWritesPerSaveKind_data();
    void commandWritesPerSaveKind();

private:
    void attach(std::unique_ptr<sim::SaveChip> chip);
    void attachFlash(const std::vector<uint8_t> &array, uint32_t chipId,
                     sim::FlashRamOptions::Presence presence = sim::FlashRamOptions::Presence::Chip);
    RunRecord run(OperationMode mode, const QString &file, int32_t saveType, int32_t saveSize,
                  SaveFileFormat format = SaveFileFormat::Native, bool verify = false);
    RunRecord run(OperationRequest request);
    OperationRequest request(OperationMode mode, const QString &file, int32_t saveType,
                             int32_t saveSize) const;
    QString out(const QString &name) const { return dir_->filePath(name); }
    const OperationOutcome &outcome() const { return worker_->lastOutcome(); }

    std::vector<uint8_t> rom_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<VirtualReader> reader_;
    std::unique_ptr<FamicomThread> worker_;
    std::unique_ptr<TestDataHome> home_;
};

// Made once for the whole test case: the data home whose backups folder every request names, and
// the single 64 KiB ROM that every plugged model carries.
void TestSaveMemory::initTestCase()
{
    home_ = std::make_unique<TestDataHome>();
    QVERIFY(home_->isValid());
    rom_ = makeRom(64 * 1024);
}

// Runs before each test function and each data row. So every run gets an empty folder, a new
// virtual reader and a new worker, whose lastOutcome then belongs to that run only.
void TestSaveMemory::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    reader_ = std::make_unique<VirtualReader>();
    worker_ = std::make_unique<FamicomThread>();
}

void TestSaveMemory::cleanup()
{
    // The worker goes first, then the reader it talked to, then the folder its files were in.
    worker_.reset();
    reader_.reset();
    dir_.reset();
}

void TestSaveMemory::attach(std::unique_ptr<sim::SaveChip> chip)
{
    // Pairs the shared ROM with the given chip. Tests inspect the result afterwards through
    // reader_->model.
    reader_->plugIn(kReaderRoot, std::make_shared<sim::ReaderModel>(rom_, std::move(chip)));
}

void TestSaveMemory::attachFlash(const std::vector<uint8_t> &array, uint32_t chipId,
                                 sim::FlashRamOptions::Presence presence)
{
    // Only the id and presence are set; every other FlashRAM option keeps its default.
    sim::FlashRamOptions options;
    options.chip_id = chipId;
    options.presence = presence;
    attach(std::make_unique<sim::FlashRamChip>(array, options));
}

OperationRequest TestSaveMemory::request(OperationMode mode, const QString &file,
                                         int32_t saveType, int32_t saveSize) const
{
    // Holds the fields no test changes. Callers set the format, verify, source or confirmation on
    // the returned copy.
    OperationRequest request;
    request.mode = mode;
    request.fileName = file;
    request.scriptPath = shippedScript();
    request.saveSize = saveSize;
    request.saveType = saveType;
    request.backupFolder = home_->backups();
    return request;
}

RunRecord TestSaveMemory::run(OperationRequest request)
{
    worker_->setRequest(request);
    // Cleared before each run, so a cancel pressed during an earlier run of the same worker cannot
    // stop this one.
    worker_->cancelRequested = 0;
    return runWorker(*worker_);
}

RunRecord TestSaveMemory::run(OperationMode mode, const QString &file, int32_t saveType,
                              int32_t saveSize, SaveFileFormat format, bool verify)
{
    // Builds the request, adds the file format and the verify box, and runs it.
    OperationRequest asked = request(mode, file, saveType, saveSize);
    asked.saveFormat = format;
    asked.verifyAfterWrite = verify;
    return run(asked);
}

void TestSaveMemory::flashRamIsIdentifiedAndRead_data()
{
    QTest::addColumn<uint>("chipId");
    // The expected counts come from the reader model's accepted commands through countCommands.
    QTest::addColumn<int>("setAddresses");   // SetAddress blocks of the read
    // The look at the bus (2), the bytes where the commands land (1), the id, the array.
    QTest::newRow("MX29L1101") << uint(sim::kFlashMx29l1101) << 5;
    QTest::newRow("MN63F81MPN") << uint(sim::kFlashMn63f81mpn) << 5;
    QTest::newRow("29L1100KC-15B0 (8E)") << uint(sim::kFlashMx29l1100kc8e) << 5;
    QTest::newRow("29L1100KC-15B0 (84)") << uint(sim::kFlashMx29l1100kc84) << 5;
    // Read at halved addresses, one page per transfer.
    QTest::newRow("MX29L1100") << uint(sim::kFlashMx29l1100) << 4 + 1024 + 1;
}

// Known state, id, read mode, the whole array, and back to status mode: 5 command words in all.
void TestSaveMemory::flashRamIsIdentifiedAndRead()
{
    QFETCH(uint, chipId);
    QFETCH(int, setAddresses);
    const std::vector<uint8_t> array = pattern(kFlashSize, 0x17);
    attachFlash(array, chipId);

    const RunRecord record = run(ReadSave, out("game.fla"), FlashRam, kFlashSize);

    // An error of 1 means the run succeeded; refusals and failures in these tests give 0.
    QCOMPARE(record.error, 1);
    QCOMPARE(fileBytes(out("game.fla")), toBytes(array));
    // The exact FlashRAM command words, in order; the five here match the five memory writes
    // counted below.
    QCOMPARE(reader_->model->flash_commands(),
             (std::vector<uint32_t>{0xD2000000, 0xD2000000, 0xE1000000, 0xF0000000, 0xE1000000}));
    const Commands commands = countCommands(reader_->model->accepted_commands());
    QCOMPARE(commands.writeMemory, 5);
    QCOMPARE(commands.setAddress, setAddresses);
    // After the read the chip answers 0x11 at the start of the window, the byte the tests take as
    // status mode.
    QCOMPARE(reader_->model->bus_byte(0x08000000), uint8_t(0x11));   // status mode
    QVERIFY(reader_->model->rejected_blocks().empty());
}

void TestSaveMemory::flashRamWriteErasesProgramsAndReadsBack_data()
{
    QTest::addColumn<uint>("chipId");
    QTest::newRow("MX29L1101") << uint(sim::kFlashMx29l1101);
    QTest::newRow("MX29L1100") << uint(sim::kFlashMx29l1100);
}

// Backup, erase of the 8 sectors, 1024 pages, each step polled until ready, and a read-back
// without the verify box.
void TestSaveMemory::flashRamWriteErasesProgramsAndReadsBack()
{
    QFETCH(uint, chipId);
    // The before and file patterns differ, so a match with the file afterwards can only come from
    // the write.
    const std::vector<uint8_t> before = pattern(kFlashSize, 0x61);
    const std::vector<uint8_t> file = pattern(kFlashSize, 0x0C);
    attachFlash(before, chipId);
    QVERIFY(writeFile(out("new.fla"), toBytes(file)));

    const RunRecord record = run(WriteSave, out("new.fla"), FlashRam, kFlashSize);

    QCOMPARE(record.error, 1);
    QCOMPARE(reader_->model->sram(), file);
    // The backup is made before anything is changed, so it holds the chip's bytes from before the
    // write.
    QCOMPARE(fileBytes(outcome().backupFile), toBytes(before));
    // Without the verify box a FlashRAM write still reads back, so the log ends with these two
    // lines.
    QCOMPARE(record.log.mid(record.log.size() - 2),
             (QStringList{"Reading the save back to verify it...", "Verify OK."}));
    std::vector<uint32_t> erases;
    int programs = 0;
    // Keeps each erase word whole, with its low field, but only counts program words.
    for (const uint32_t word : reader_->model->flash_commands()) {
        if ((word & 0xFF000000) == 0x4B000000)
            erases.push_back(word);
        programs += (word & 0xFF000000) == 0xA5000000;
    }
    // Eight erases whose low field steps by 0x80 = 128, which is the 1024 programs shared out over
    // the 8 erases.
    QCOMPARE(erases, (std::vector<uint32_t>{0x4B000000, 0x4B000080, 0x4B000100, 0x4B000180,
                                            0x4B000200, 0x4B000280, 0x4B000300, 0x4B000380}));
    QCOMPARE(programs, 1024);
    QVERIFY(reader_->model->rejected_blocks().empty());
}

void TestSaveMemory::unknownChipIsRefusedWithNothingWritten_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("chipId");
    QTest::addColumn<int>("presence");
    QTest::addColumn<QString>("refusal");
    const int chip = int(sim::FlashRamOptions::Presence::Chip);
    // The refusal shows the eight bytes that were read; their last four, 00 C2 00 99, are the chip
    // id 0x00C20099.
    QTest::newRow("unknown id, read") << int(ReadSave) << 0x00C20099u << chip
                                      << "No known FlashRAM answered (read 11 11 80 01 00 C2 00 99)";
    QTest::newRow("unknown id, write") << int(WriteSave) << 0x00C20099u << chip
                                       << "No known FlashRAM answered (read 11 11 80 01 00 C2 00 99)";
    QTest::newRow("no chip, pulled up")
            << int(WriteSave) << uint(sim::kFlashMx29l1101)
            << int(sim::FlashRamOptions::Presence::NoChipFF)
            << "No FlashRAM answered (read FF FF FF FF FF FF FF FF)";
}

void TestSaveMemory::unknownChipIsRefusedWithNothingWritten()
{
    QFETCH(int, mode);
    QFETCH(uint, chipId);
    QFETCH(int, presence);
    QFETCH(QString, refusal);
    const std::vector<uint8_t> before = pattern(kFlashSize, 0x61);
    attachFlash(before, chipId, static_cast<sim::FlashRamOptions::Presence>(presence));
    // The input file always exists, so write rows have a source; read rows aim at out.fla, which
    // must not appear.
    QVERIFY(writeFile(out("in.fla"), QByteArray(kFlashSize, '\x11')));
    const QString file = out(mode == WriteSave ? "in.fla" : "out.fla");

    const RunRecord record = run(static_cast<OperationMode>(mode), file, FlashRam, kFlashSize);

    // A refusal with nothing changed: no erase or program word was sent, the save bytes are as
    // before, and no read file was made.
    QCOMPARE(record.error, 0);
    QVERIFY2(record.log.join('\n').contains(refusal), qPrintable(record.log.join('\n')));
    QVERIFY(!hasEraseOrProgram(reader_->model->flash_commands()));
    QCOMPARE(reader_->model->sram(), before);
    QVERIFY(!QFileInfo::exists(out("out.fla")));
}

// The reader vanishes while pages are programmed: the failure says the save may be
// incomplete and how to restore it.
void TestSaveMemory::flashRamWriteCutShortNamesTheBackup()
{
    const std::vector<uint8_t> before = pattern(kFlashSize, 0x61);
    attachFlash(before, sim::kFlashMx29l1101);
    QVERIFY(writeFile(out("new.fla"), toBytes(pattern(kFlashSize, 0x0C))));
    sim::ReaderFaults faults;
    // Twice the FlashRAM size in delivered bytes. The 131072-byte backup fits within it, so the
    // backup is complete before the unplug.
    faults.unplug_after_bytes = 2 * kFlashSize;   // past the backup, within the status polls
    reader_->model->set_faults(faults);

    const RunRecord record = run(WriteSave, out("new.fla"), FlashRam, kFlashSize);

    QCOMPARE(record.error, 0);
    QCOMPARE(outcome().result, OperationOutcome::Result::Failed);
    QCOMPARE(fileBytes(outcome().backupFile), toBytes(before));
    // The failure reason is also the last log line, and it names the full path of the backup file.
    QCOMPARE(record.log.last(), outcome().reason);
    QVERIFY(outcome().reason.startsWith("The save write stopped part-way: the cartridge's save "
                                        "may be incomplete. The backup "
                                        + outcome().backupFile));
}

// Cancel pressed once pages are being programmed: erase and program run to their end and the
// read-back still runs.
void TestSaveMemory::cancelDuringAFlashRamWriteLetsItFinish()
{
    attachFlash(pattern(kFlashSize, 0x61), sim::kFlashMx29l1101);
    const std::vector<uint8_t> file = pattern(kFlashSize, 0x0C);
    QVERIFY(writeFile(out("new.fla"), toBytes(file)));
    // A direct connection, so every progress signal calls canceled at once on the emitting thread
    // and cancel is pressed again and again through the whole write.
    connect(worker_.get(), &FamicomThread::set_progress, worker_.get(), &FamicomThread::canceled,
            Qt::DirectConnection);

    const RunRecord record = run(WriteSave, out("new.fla"), FlashRam, kFlashSize);

    QCOMPARE(record.error, 1);
    QCOMPARE(reader_->model->sram(), file);
    // Even with the repeated presses, the begun-write message is logged once, and the run still
    // ends with the read-back.
    QCOMPARE(record.log.filter("Cancel pressed: the save write has begun").size(), 1);
    QCOMPARE(record.log.last(), "Verify OK.");
}

void TestSaveMemory::bankedSramRoundTrip()
{
    const std::vector<uint8_t> banks = pattern(kBankedSize, 0x29);
    attach(sim::make_save_chip(sim::SaveKind::BankedSram, banks));

    // A read of all three banks gives a 98304-byte file holding the banks in order.
    RunRecord record = run(ReadSave, out("dezaemon.sav"), Sram, kBankedSize);
    QCOMPARE(record.error, 1);
    QCOMPARE(fileBytes(out("dezaemon.sav")), toBytes(banks));

    const std::vector<uint8_t> file = pattern(kBankedSize, 0x44);
    QVERIFY(writeFile(out("new.sav"), toBytes(file)));
    // Verify on: the log must end with the read-back result.
    record = run(WriteSave, out("new.sav"), Sram, kBankedSize, SaveFileFormat::Native, true);
    QCOMPARE(record.error, 1);
    QCOMPARE(record.log.last(), "Verify OK.");
    QCOMPARE(reader_->model->sram(), file);
    // The backup made before the write holds the banks that were read first.
    QCOMPARE(fileBytes(outcome().backupFile), toBytes(banks));
    QVERIFY(reader_->model->rejected_blocks().empty());
}

void TestSaveMemory::eepromIsRefusedWithTheReason_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    QTest::newRow("read 4 Kbit") << int(ReadSave) << 512;
    QTest::newRow("write 16 Kbit") << int(WriteSave) << 2048;
}

// The reader is not even asked.
void TestSaveMemory::eepromIsRefusedWithTheReason()
{
    QFETCH(int, mode);
    QFETCH(int, size);
    // An SRAM cartridge is plugged in, yet the EEPROM type is refused before the reader is used.
    attach(sim::make_save_chip(sim::SaveKind::Sram, pattern(kSramSize, 1)));
    QVERIFY(writeFile(out("in.eep"), QByteArray(size, '\x11')));
    const QString file = out(mode == WriteSave ? "in.eep" : "out.eep");

    const RunRecord record = run(static_cast<OperationMode>(mode), file, Eep, size);

    QCOMPARE(record.error, 0);
    // The reason is the only line of the log.
    QCOMPARE(record.log, QStringList{"EEPROM saves are on the cartridge's serial line, which this "
                                     "reader cannot reach."});
    // Not one command reached the reader.
    QVERIFY(reader_->model->accepted_commands().empty());
    QVERIFY(!QFileInfo::exists(out("out.eep")));
}

void TestSaveMemory::fileFormatsBothWays_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("format");
    // One row for each save kind and each file format that can hold it, named as kind, then the
    // format's command-line name.
    for (const SaveKind kind : {SaveKind::Sram32K, SaveKind::FlashRam, SaveKind::Sram96K}) {
        for (const SaveFileFormat format : AllSaveFileFormats) {
            if (!format_holds_kind(format, kind))
                continue;
            const QString name = save_kind_name(kind) + ", " + save_file_format_cli_name(format);
            QTest::newRow(qPrintable(name)) << int(kind) << int(format);
        }
    }
}

// Read out in the format, the file is the format's form of the save; written back in, the
// cartridge holds the save again.
void TestSaveMemory::fileFormatsBothWays()
{
    QFETCH(int, kind);
    QFETCH(int, format);
    const auto saveKind = static_cast<SaveKind>(kind);
    const auto fileFormat = static_cast<SaveFileFormat>(format);
    const int32_t size = save_kind_size(saveKind);
    // Only FlashRAM has its own type; both SRAM sizes go as Sram, told apart by their size.
    const int32_t type = saveKind == SaveKind::FlashRam ? FlashRam : Sram;
    const std::vector<uint8_t> save = pattern(std::size_t(size), 0x3B);
    // Maps the cartridge-side kind to the simulator's chip: 96 KiB SRAM becomes banked SRAM.
    attach(sim::make_save_chip(saveKind == SaveKind::FlashRam ? sim::SaveKind::FlashRam
                               : saveKind == SaveKind::Sram96K ? sim::SaveKind::BankedSram
                                                               : sim::SaveKind::Sram,
                               save));

    RunRecord record = run(ReadSave, out("game.save"), type, size, fileFormat);
    QCOMPARE(record.error, 1);
    const QByteArray file = fileBytes(out("game.save"));
    // The expected file is what export_save makes of the same bytes in that format.
    const SaveConversion expected = export_save(saveKind, fileFormat, toBytes(save));
    QVERIFY(expected.ok);
    QCOMPARE(file, expected.bytes);

    // The chip is filled with 0xFF before the write, so matching the save afterwards shows the
    // file was imported and written.
    reader_->model->set_sram(std::vector<uint8_t>(std::size_t(size), 0xFF));
    record = run(WriteSave, out("game.save"), type, size, fileFormat, true);
    QCOMPARE(record.error, 1);
    QCOMPARE(reader_->model->sram(), save);
}

// Reading into an existing .srm replaces only this kind's part; writing from it takes only
// that part.
void TestSaveMemory::srmKeepsItsOtherParts()
{
    const std::vector<uint8_t> save = pattern(kFlashSize, 0x52);
    attach(sim::make_save_chip(sim::SaveKind::FlashRam, save));
    // 296960 bytes, the .srm size the refusal below names; its FlashRAM part is replaced by the
    // read.
    const QByteArray existing = toBytes(pattern(296960, 0x07));
    QVERIFY(writeFile(out("game.srm"), existing));

    RunRecord record = run(ReadSave, out("game.srm"), FlashRam, kFlashSize, SaveFileFormat::RetroArch);
    QCOMPARE(record.error, 1);
    const QByteArray file = fileBytes(out("game.srm"));
    // The expected file is the export built on top of the existing file.
    QCOMPARE(file, export_save(SaveKind::FlashRam, SaveFileFormat::RetroArch, toBytes(save),
                               existing).bytes);
    // Reimporting the new file gives the read save for FlashRAM and, for the 32 KiB SRAM part, the
    // same bytes as the old file.
    QCOMPARE(import_save(SaveKind::FlashRam, SaveFileFormat::RetroArch, file).bytes, toBytes(save));
    QCOMPARE(import_save(SaveKind::Sram32K, SaveFileFormat::RetroArch, file).bytes,
             import_save(SaveKind::Sram32K, SaveFileFormat::RetroArch, existing).bytes);

    // A file that is no .srm is refused before the cartridge is read, and kept.
    QVERIFY(writeFile(out("odd.srm"), QByteArray(1000, '\x01')));
    // The same read against a 1000-byte file is refused with the sizes of both files, and that
    // file is left as it was.
    record = run(ReadSave, out("odd.srm"), FlashRam, kFlashSize, SaveFileFormat::RetroArch);
    QCOMPARE(record.error, 0);
    QCOMPARE(record.log.last(), "The existing file holds 1000 bytes; a RetroArch .srm is 296960 bytes.");
    QCOMPARE(fileBytes(out("odd.srm")), QByteArray(1000, '\x01'));
}

void TestSaveMemory::formatWithoutAPlaceIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("read") << int(ReadSave);
    QTest::newRow("write") << int(WriteSave);
}

// The 96 KiB SRAM has no place in a .srm: refused before the reader is asked.
void TestSaveMemory::formatWithoutAPlaceIsRefused()
{
    QFETCH(int, mode);
    // The chip and the 296960-byte input exist, so the refusal comes from the format alone.
    attach(sim::make_save_chip(sim::SaveKind::BankedSram, pattern(kBankedSize, 3)));
    QVERIFY(writeFile(out("in.srm"), QByteArray(296960, '\0')));
    const QString file = out(mode == WriteSave ? "in.srm" : "out.srm");

    const RunRecord record =
        run(static_cast<OperationMode>(mode), file, Sram, kBankedSize, SaveFileFormat::RetroArch);

    QCOMPARE(record.error, 0);
    // A single log line and no accepted commands: the refusal comes before any look at the bus.
    QCOMPARE(record.log.size(), 1);
    QVERIFY(record.log.first().startsWith("A 96 KiB SRAM save has no place in a RetroArch"));
    QVERIFY(reader_->model->accepted_commands().empty());
}

void TestSaveMemory::flashWriteWaitsForTheWholeReadyAnswer_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("firstEraseMs");
    // Each row picks how the chip shows it is busy, and how long its first erase takes.
    QTest::newRow("status bit 1") << int(sim::FlashBusyForm::StatusBit1) << 0;
    // These two pass a test of one status bit.
    QTest::newRow("third status byte") << int(sim::FlashBusyForm::StatusByte2) << 0;
    QTest::newRow("status ready, id missing") << int(sim::FlashBusyForm::IdMissing) << 0;
    // A worn chip: the first sector erase takes over a second.
    QTest::newRow("slow erase") << int(sim::FlashBusyForm::StatusByte2) << 1200;
}

// Each busy form is waited out, so that no erase or program reaches a busy chip (which would
// ignore it); the save ends written and read back, and the chip in status mode.
void TestSaveMemory::flashWriteWaitsForTheWholeReadyAnswer()
{
    QFETCH(int, form);
    QFETCH(int, firstEraseMs);
    sim::FlashRamOptions options;
    options.busy_form = sim::FlashBusyForm(form);
    // Each busy step answers busy for 3 polls before it is ready.
    options.busy_polls = 3;
    // 1200 ms for the first busy step, then 0 ms. A second longer still has to be waited out,
    // within the 2 s after which the hang test reports a step not ready.
    if (firstEraseMs > 0)
        options.busy_times = {std::chrono::milliseconds(firstEraseMs), std::chrono::milliseconds(0)};
    const std::vector<uint8_t> before = pattern(kFlashSize, 0x61);
    attach(std::make_unique<sim::FlashRamChip>(before, options));
    const std::vector<uint8_t> file = pattern(kFlashSize, 0x0C);
    QVERIFY(writeFile(out("new.fla"), toBytes(file)));

    const RunRecord record = run(WriteSave, out("new.fla"), FlashRam, kFlashSize);

    QVERIFY2(record.error == 1, qPrintable(record.log.join('\n')));
    QCOMPARE(reader_->model->sram(), file);
    QCOMPARE(record.log.last(), "Verify OK.");
    // The write ends by putting the chip back in status mode, where it answers 0x11.
    QCOMPARE(reader_->model->bus_byte(0x08000000), uint8_t(0x11));   // status mode
    QVERIFY(reader_->model->rejected_blocks().empty());
}

// The first page program never ends: the write stops there, naming the step, and the
// failure names the backup that restores the save.
void TestSaveMemory::flashThatNeverGetsReadyNamesTheStepAndTheBackup()
{
    sim::FlashRamOptions options;
    options.hang_from = 8;   // after the 8 sector erases
    const std::vector<uint8_t> before = pattern(kFlashSize, 0x61);
    attach(std::make_unique<sim::FlashRamChip>(before, options));
    QVERIFY(writeFile(out("new.fla"), toBytes(pattern(kFlashSize, 0x0C))));

    const RunRecord record = run(WriteSave, out("new.fla"), FlashRam, kFlashSize);

    QCOMPARE(record.error, 0);
    // The reported status ends in 00 C2 00 1D, the id the look test names as MX29L1101, the
    // default chip here.
    QVERIFY2(record.log.join('\n').contains("The FlashRAM was not ready 2 s after programming "
                                            "page 0 (status 11 11 80 03 00 C2 00 1D)"),
             qPrintable(record.log.join('\n')));
    QVERIFY(outcome().reason.startsWith("The save write stopped part-way"));
    QVERIFY(outcome().reason.contains(outcome().backupFile));
    QCOMPARE(fileBytes(outcome().backupFile), toBytes(before));
    // Erases were sent before the hang, so the outcome records that the write had begun.
    QVERIFY(outcome().saveWriteBegun);
}

void TestSaveMemory::flashCommandsLeaveAnSramAsItWas_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("putBackFails");
    QTest::addColumn<QString>("refusal");
    // %1 takes the SRAM's bytes 4 to 7, which follow E1 00 00 00 in the eight bytes reported as
    // read.
    const QString kept = "No FlashRAM answered (read E1 00 00 00 %1); the bytes its commands "
                         "reached are as they were";
    QTest::newRow("read") << int(ReadSave) << false << kept;
    QTest::newRow("write") << int(WriteSave) << false << kept;
    // A fault that alters what is written there: the bytes cannot be put back, and it says so.
    QTest::newRow("put back fails") << int(ReadSave) << true
        << "and the 4 bytes at 0x08010000 its commands reached could not be put back";
}

// FlashRAM given by hand on an SRAM cartridge: the bus cannot tell, so the commands go out,
// and land on the SRAM (it answers at 0x08010000 too). What was there goes back.
void TestSaveMemory::flashCommandsLeaveAnSramAsItWas()
{
    QFETCH(int, mode);
    QFETCH(bool, putBackFails);
    QFETCH(QString, refusal);
    const std::vector<uint8_t> sram = pattern(kSramSize, 0x3C);
    attach(sim::make_save_chip(sim::SaveKind::Sram, sram));
    if (putBackFails) {
        sim::ReaderFaults faults;
        // A fault that alters four save bytes from offset 0; with it, the SRAM is not compared
        // afterwards.
        faults.corrupt_save = {0, 4, 0x01};
        reader_->model->set_faults(faults);
    }
    QVERIFY(writeFile(out("new.fla"), QByteArray(kFlashSize, '\x22')));
    const QString file = out(mode == WriteSave ? "new.fla" : "out.fla");
    // Bytes 4 to 7 of the SRAM as upper-case hex pairs split by spaces, the form the log uses.
    const QString rest = toBytes(sram).mid(4, 4).toHex(' ').toUpper();

    const RunRecord record = run(static_cast<OperationMode>(mode), file, FlashRam, kFlashSize);

    QCOMPARE(record.error, 0);
    QVERIFY2(record.log.join('\n').contains(refusal.arg(rest)), qPrintable(record.log.join('\n')));
    // Without the fault, the bytes the commands reached were put back, so the whole SRAM is
    // unchanged.
    if (!putBackFails)
        QCOMPARE(reader_->model->sram(), sram);
    // A write first makes its backup, and the backup's read fails here, so nothing is written.
    if (mode == WriteSave)
        QVERIFY(record.log.contains("Save backup failed: the save on the cartridge could not be "
                                    "read. Nothing was written to the cartridge."));
    QVERIFY(!QFileInfo::exists(out("out.fla")));
}

void TestSaveMemory::contradictedSaveTypeIsRefusedBeforeAnything_data()
{
    QTest::addColumn<int>("chip");         // sim::SaveKind
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("refusal");
    const int user = int(SaveTypeSource::User);
    // The EEPROM cartridge is a chip of kind None: nothing answers on the bus.
    QTest::newRow("SRAM by hand, EEPROM cartridge: read")
        << int(sim::SaveKind::None) << int(ReadSave) << int(Sram) << kSramSize << user
        << "The save memory given by hand (32 KiB SRAM) does not fit the cartridge: the bus "
           "shows nothing. Nothing was read or written.";
    QTest::newRow("SRAM by hand, EEPROM cartridge: write")
        << int(sim::SaveKind::None) << int(WriteSave) << int(Sram) << kSramSize << user
        << "The save memory given by hand (32 KiB SRAM) does not fit the cartridge: the bus "
           "shows nothing. Nothing was read or written.";
    QTest::newRow("128 KiB SRAM by hand, FlashRAM cartridge")
        << int(sim::SaveKind::FlashRam) << int(WriteSave) << int(Sram) << kFlashSize << user
        << "The save memory given by hand (131072 bytes of SRAM) does not fit the cartridge: the "
           "bus shows FlashRAM. Nothing was read or written.";
    QTest::newRow("FlashRAM by hand, banked SRAM")
        << int(sim::SaveKind::BankedSram) << int(WriteSave) << int(FlashRam) << kFlashSize << user
        << "The save memory given by hand (128 KiB FlashRAM) does not fit the cartridge: the bus "
           "shows SRAM. Nothing was read or written.";
    QTest::newRow("the table's SRAM, FlashRAM on the bus")
        << int(sim::SaveKind::FlashRam) << int(ReadSave) << int(Sram) << kSramSize
        << int(SaveTypeSource::Table)
        << "The table lists SRAM; the bus shows FlashRAM: a reproduction board? Set the save "
           "memory the bus shows by hand to go ahead. Nothing was read or written.";
}

// Nothing but the look itself reaches the cartridge: no save read, no backup, no write.
void TestSaveMemory::contradictedSaveTypeIsRefusedBeforeAnything()
{
    QFETCH(int, chip);
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(int, source);
    QFETCH(QString, refusal);
    const sim::SaveKind kind = sim::SaveKind(chip);
    attach(sim::make_save_chip(kind, pattern(sim::save_kind_size(kind), 0x19)));
    const std::vector<uint8_t> before = reader_->model->sram();
    QVERIFY(writeFile(out("in.sav"), QByteArray(size, '\x11')));
    const QString file = out(mode == WriteSave ? "in.sav" : "out.sav");
    OperationRequest asked = request(OperationMode(mode), file, type, size);
    asked.saveTypeSource = SaveTypeSource(source);
    // The backups folder is removed, so its absence afterwards proves no backup was made.
    QVERIFY(QDir(home_->backups()).removeRecursively());

    const RunRecord record = run(asked);

    QCOMPARE(record.error, 0);
    QCOMPARE(record.log.last(), refusal);
    // Only the look's reads reached the save: two windows of kSaveLookSize bytes each.
    QCOMPARE(reader_->model->dump_bytes_delivered(), uint64_t(2 * kSaveLookSize));
    QCOMPARE(countCommands(reader_->model->accepted_commands()).writeMemory, 0);
    QCOMPARE(reader_->model->sram(), before);
    QVERIFY(!QFileInfo::exists(out("out.sav")));
    QVERIFY(!QFileInfo::exists(home_->backups()));
}

void TestSaveMemory::fileInTheOtherByteOrderIsStopped_data()
{
    QTest::addColumn<int>("format");      // the form the file is read as
    QTest::addColumn<int>("fileOrder");   // the form it really has
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("stopped");
    const int native = int(SaveFileFormat::Native), swapped = int(SaveFileFormat::Swapped);
    // Stopped only when the form is not confirmed and the file really has the other order than the
    // one it is read as.
    QTest::newRow("word-swapped file read as cartridge order") << native << swapped << false << true;
    QTest::newRow("cartridge order read as word-swapped") << swapped << native << false << true;
    QTest::newRow("the user stands by the form") << native << swapped << true << false;
    QTest::newRow("in the form given") << swapped << swapped << false << false;
}

// The file is a later state of the cartridge's save (a few bytes changed): in the other byte
// order it agrees with the save on the cartridge almost everywhere.
void TestSaveMemory::fileInTheOtherByteOrderIsStopped()
{
    QFETCH(int, format);
    QFETCH(int, fileOrder);
    QFETCH(bool, confirmed);
    QFETCH(bool, stopped);
    const std::vector<uint8_t> onCartridge = pattern(kSramSize, 0x47);
    attach(sim::make_save_chip(sim::SaveKind::Sram, onCartridge));
    QByteArray later = toBytes(onCartridge);
    // Sets 200 bytes, every 97th from 0 to 199 × 97 = 19303. At most 200 of 32768 bytes (about
    // 0.6%) differ, so over 99% agree in the other order.
    for (int i = 0; i < 200; ++i)
        later[i * 97] = char(i);
    // The later state, exported in the order the file really has.
    const QByteArray file =
        export_save(SaveKind::Sram32K, SaveFileFormat(fileOrder), later).bytes;
    QVERIFY(writeFile(out("game.sra"), file));
    QVERIFY(QDir(home_->backups()).removeRecursively());
    OperationRequest asked = request(WriteSave, out("game.sra"), Sram, kSramSize);
    asked.saveFormat = SaveFileFormat(format);
    asked.saveFormatConfirmed = confirmed;

    const RunRecord record = run(asked);

    // Not stopped: the chip holds the file as imported in the format given, and no order mismatch
    // is recorded.
    if (!stopped) {
        QCOMPARE(record.error, 1);
        QCOMPARE(toBytes(reader_->model->sram()),
                 import_save(SaveKind::Sram32K, SaveFileFormat(format), file).bytes);
        QVERIFY(!outcome().orderMismatch);
        return;
    }
    QCOMPARE(record.error, 0);
    QVERIFY(outcome().orderMismatch);
    // The mismatch names the order the file really has.
    QCOMPARE(int(outcome().orderMismatch->matches), fileOrder);
    QVERIFY(outcome().orderMismatch->comparison.otherOrder > 0.99);
    QVERIFY(record.log.last().startsWith("The file matches the save on the cartridge in the "
                                         "other byte order: 99% of its bytes agree read "
                                         + byte_order_reading(SaveFileFormat(fileOrder)) + ", "));
    QVERIFY(record.log.last().endsWith("Nothing was written to the cartridge."));
    QCOMPARE(reader_->model->sram(), onCartridge);
    QVERIFY(!outcome().saveWriteBegun);
    // The folder was removed before the run, so missing or empty means no backup was made.
    QVERIFY(!QFileInfo::exists(home_->backups()) || QDir(home_->backups()).isEmpty());
}

// Cancel pressed as the write's script starts: its id and status commands are no change of the
// save, so the write stops with nothing written and says so.
void TestSaveMemory::cancelBeforeTheFirstChangeWritesNothing()
{
    const std::vector<uint8_t> before = pattern(kFlashSize, 0x61);
    attachFlash(before, sim::kFlashMx29l1101);
    QVERIFY(writeFile(out("new.fla"), toBytes(pattern(kFlashSize, 0x0C))));
    // Cancel is pressed at the line that opens the write's script, before any erase or program.
    connect(worker_.get(), &FamicomThread::log, worker_.get(), [this](const QString &line) {
        if (line == "Start write save...")
            worker_->canceled();
    }, Qt::DirectConnection);

    const RunRecord record = run(WriteSave, out("new.fla"), FlashRam, kFlashSize);

    // The run ends as cancelled; neither the outcome nor the worker counts the write as begun, and
    // the chip is unchanged.
    QCOMPARE(outcome().result, OperationOutcome::Result::Cancelled);
    QCOMPARE(record.log.last(), "Save write cancelled before anything was written to the "
                                "cartridge.");
    QVERIFY(!outcome().saveWriteBegun);
    QVERIFY(!worker_->saveWriteBegun());
    QVERIFY(!hasEraseOrProgram(reader_->model->flash_commands()));
    QCOMPARE(reader_->model->sram(), before);
}

void TestSaveMemory::commandWritesPerSaveKind_data()
{
    QTest::addColumn<int>("kind");   // sim::SaveKind
    QTest::addColumn<uint>("chipId");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("dataWrites");   // at most, command writes that carry save bytes
    QTest::addColumn<int>("allWrites");    // at most, every command write of the run
    QTest::newRow("32 KiB SRAM, Write RAM") << int(sim::SaveKind::Sram) << 0u << int(WriteSave) << 4 << 20;
    // Upper bounds on the run's command files: those that carry save bytes, and all of them.
    QTest::newRow("96 KiB SRAM, Write RAM")
        << int(sim::SaveKind::BankedSram) << 0u << int(WriteSave) << 8 << 30;
    QTest::newRow("MX29L1101, Write RAM")
        << int(sim::SaveKind::FlashRam) << uint(sim::kFlashMx29l1101) << int(WriteSave) << 1024 << 3200;
    QTest::newRow("MX29L1101, Read RAM")
        << int(sim::SaveKind::FlashRam) << uint(sim::kFlashMx29l1101) << int(ReadSave) << 0 << 10;
}

// Each step ready at its first poll, verify on: the whole Write RAM, backup and read-back
// included.
void TestSaveMemory::commandWritesPerSaveKind()
{
    QFETCH(int, kind);
    QFETCH(uint, chipId);
    QFETCH(int, mode);
    QFETCH(int, dataWrites);
    QFETCH(int, allWrites);
    const sim::SaveKind saveKind = sim::SaveKind(kind);
    const int32_t size = int32_t(sim::save_kind_size(saveKind));
    if (saveKind == sim::SaveKind::FlashRam) {
        sim::FlashRamOptions options;
        options.chip_id = chipId;
        // Zero busy polls, so each step is ready at its first poll and no polling adds to the
        // writes counted.
        options.busy_polls = 0;
        attach(std::make_unique<sim::FlashRamChip>(pattern(size, 1), options));
    } else {
        attach(sim::make_save_chip(saveKind, pattern(size, 1)));
    }
    QVERIFY(writeFile(out("in.sav"), QByteArray(size, '\x5A')));
    const int32_t type = saveKind == sim::SaveKind::FlashRam ? FlashRam : Sram;
    const QString file = out(mode == WriteSave ? "in.sav" : "out.sav");

    const RunRecord record = run(OperationMode(mode), file, type, size, SaveFileFormat::Native, true);

    QCOMPARE(record.error, 1);
    int withData = 0;
    // Each element is one command file the run wrote to the reader.
    const auto files = reader_->model->command_files();
    for (const std::vector<uint8_t> &written : files) {
        // A block of more than a command word carries save bytes.
        for (std::size_t at = 0; at + 512 <= written.size(); at += 512) {
            // Byte 2 holds the command code, and bytes 7 and 8 a little-endian 16-bit length; the
            // shift binds before the OR. For example, 0x00 then 0x02 gives 512, which is more than
            // 4.
            if (written[at + 2] == 0x04 && (written[at + 7] | written[at + 8] << 8) > 4) {
                ++withData;
                // One such block is enough, so each file counts at most once.
                break;
            }
        }
    }
    // Each failure message prints the actual count.
    QVERIFY2(withData <= dataWrites, qPrintable(QString::number(withData)));
    QVERIFY2(int(files.size()) <= allWrites, qPrintable(QString::number(files.size())));
}

QTEST_GUILESS_MAIN(TestSaveMemory)
#include "save_memory_test.moc"
