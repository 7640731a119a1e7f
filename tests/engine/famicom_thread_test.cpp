// The operation worker end to end against the in-process virtual reader, with the shipped
// script unless a case needs a script of its own.

#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "engine/block_map.h"
#include "engine/reader_session.h"
#include "engine/operation.h"
#include "engine/operation_events.h"
#include "tests/support/virtual_reader_fixture.h"

using namespace enginetest;

namespace {

constexpr uint32_t kRomSize = 1u << 20;
constexpr int32_t kSaveSize = 32768;
// The script writes an SRAM save in pieces of this size, one command write each.
constexpr int32_t kWritePiece = 16384;

// Lowers the process's file size limit for its lifetime, so that writing a file fails part way.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG ("File too large") instead
        // of ending the test process.
        std::signal(SIGXFSZ, SIG_IGN);
        // The saved limits are restored by the destructor, so the lower limit lasts only as long
        // as this object.
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered; the hard limit stays as saved, which lets the destructor
        // raise the soft limit back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

// Registers OperationFailure with Qt's meta-type system, so failureTable_data can add it as a
// column and failureTable can QFETCH it.
Q_DECLARE_METATYPE(OperationFailure)

class TestFamicomThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dumpWritesTheImage();
    void observerHearsPassesAndBlocks_data();
    void observerHearsPassesAndBlocks();
    void readSaveWritesTheSram();
    void writeSaveSendsTheFile();
    void consecutiveRunsStartAfresh();
    void failureTable_data();
    void failureTable();
    void incompleteReadWritesNoFile_data();
    void incompleteReadWritesNoFile();
    void scriptThatStopsShortFails_data();
    void scriptThatStopsShortFails();
    void failedWriteKeepsTheEarlierFile();
    void outputOverADirectoryLeavesNothing();
    void nonAsciiPathReachesTheDisk();
    void longestDumpNamesWork_data();
    void longestDumpNamesWork();
    void outputThroughALinkReplacesItsFile();
    void cancelStopsADump();
    void cancelAndASaveWrite_data();
    void cancelAndASaveWrite();
    void cancelPressedAsTheRunStartsIsKept();
    void destroyingARunningWorkerStopsIt();
    void secondConversationFindsTheReaderBusy();
    void readerThatCannotBeReservedStopsEverything_data();
    void readerThatCannotBeReservedStopsEverything();
    void defaultNameKeepsAFileCreatedMeanwhile_data();
    void defaultNameKeepsAFileCreatedMeanwhile();
    void dumpReportIsNeverWrittenThroughALink_data();
    void dumpReportIsNeverWrittenThroughALink();
    void cancelDuringTheCommitWritesTheFile_data();
    void cancelDuringTheCommitWritesTheFile();
    void saveWriteWithoutABackupFolderWritesNothing();

private:
    // Gives the worker a fresh request for one run. The sizes default to the 1 MiB ROM and the 32
    // KiB save; callers that change a field afterwards must do it after this call, since it
    // replaces the whole request.
    void configure(OperationMode mode, const QString &file, int32_t romSize = kRomSize,
                   int32_t saveSize = kSaveSize);
    // Every path a test writes or expects lives in the per-test temporary folder, so tests never
    // see each other's files.
    QString out(const QString &name) const { return dir_->filePath(name); }

    // Built once and reused by every test; the reader is built from it and tests compare dumps
    // against it.
    std::vector<uint8_t> rom_;
    // The cartridge's save as it was at the start of the test; tests compare the reader's SRAM
    // against it to prove that nothing was written.
    std::vector<uint8_t> sram_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<VirtualReader> reader_;
    std::unique_ptr<FamicomThread> worker_;
    // Shared by all tests; it supplies the backup folder that configure puts in each request.
    std::unique_ptr<TestDataHome> home_;
};

void TestFamicomThread::initTestCase()
{
    // One data home serves the whole run, so save backups from every test land under the same
    // folder.
    home_ = std::make_unique<TestDataHome>();
    QVERIFY(home_->isValid());
}

void TestFamicomThread::init()
{
    // The ROM is made only once, while the save pattern, folder, reader and worker are rebuilt for
    // each test, so no test starts with another's faults, files or SRAM changes.
    if (rom_.empty())
        rom_ = makeRom(kRomSize);
    sram_ = pattern(kSaveSize, 0x5A);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    reader_ = std::make_unique<VirtualReader>(rom_, sram_);
    worker_ = std::make_unique<FamicomThread>();
}

void TestFamicomThread::cleanup()
{
    // Resets in the reverse of init's order: the worker goes before the reader and the folder its
    // output lands in.
    worker_.reset();
    reader_.reset();
    dir_.reset();
}

void TestFamicomThread::configure(OperationMode mode, const QString &file, int32_t romSize,
                                  int32_t saveSize)
{
    OperationRequest request;
    request.mode = mode;
    request.fileName = file;
    request.scriptPath = shippedScript();
    request.romSize = romSize;
    request.saveSize = saveSize;
    request.backupFolder = home_->backups();
    worker_->setRequest(request);
    // Clears any cancel left by an earlier run on this worker or an earlier test; a test that
    // wants a cancel already pending must set it after this call, as cancelAndASaveWrite does.
    worker_->cancelRequested = 0;
}

void TestFamicomThread::dumpWritesTheImage()
{
    configure(DumpRom, out("game.n64"));
    const RunRecord run = runWorker(*worker_);

    // Error 1 is the success result here; every failure case below expects 0.
    QCOMPARE(run.error, 1);
    QCOMPARE(run.errorCount, 1);
    // The second read, then the one finish line, then the dump's verification lines.
    QCOMPARE(run.log.mid(0, 4), (QStringList{"Start dump rom...",
                                             "Reading the dump a second time to check it...",
                                             "Stable over two reads.", "Dump rom finish."}));
    // A single finish line shows that the second read did not print its own finish.
    QCOMPARE(run.log.count("Dump rom finish."), 1);
    QCOMPARE(fileBytes(out("game.n64")), toBytes(rom_));
    // The dump's report is written beside it as <name>.txt, and no temporary file is left in the
    // folder.
    QCOMPARE(dirEntries(dir_->path()), (QStringList{"game.n64", "game.n64.txt"}));
    // Progress climbs to the ROM size, then the closing (1, 1).
    QVERIFY(run.progress.size() >= 3);
    QCOMPARE(run.progress.back(), std::make_pair(1, 1));
    // With the closing (1, 1) last, the entry before it must be the full-size report that ends the
    // second pass.
    QCOMPARE(run.progress[run.progress.size() - 2], std::make_pair(int(kRomSize), int(kRomSize)));
    // The second read (the table does not know the test cartridge) climbs again.
    for (std::size_t i = 1; i + 1 < run.progress.size(); ++i)
        QVERIFY(run.progress[i].first > run.progress[i - 1].first
                || run.progress[i - 1].first == int(kRomSize));
    // No block was rejected by the reader's model.
    QVERIFY(reader_->model->rejected_blocks().empty());
}

// The observer hears, in order with the signals, the second pass begin and every block's
// state; a dump read once hears no pass.
void TestFamicomThread::observerHearsPassesAndBlocks_data()
{
    QTest::addColumn<bool>("singlePass");
    QTest::newRow("read twice") << false;
    QTest::newRow("read once") << true;
}

void TestFamicomThread::observerHearsPassesAndBlocks()
{
    QFETCH(bool, singlePass);
    configure(DumpRom, out("game.n64"));
    OperationRequest request = worker_->request();
    // singlePass is changed through a copy of the request, because configure has already installed
    // the request.
    request.singlePass = singlePass;
    worker_->setRequest(request);
    // Both observer callbacks and the progress signal append to the same list, so its order shows
    // how passes and progress reports interleave.
    QStringList heard;   // "progress", "pass 2/2", or the blocks' state
    // The map records each block's last reported state; after a run every block is expected to be
    // in the same final state.
    BlockMap map{uint64_t{kRomSize}};
    FamicomThread::RunObserver observer;
    observer.pass = [&](const TransferPass &pass) {
        heard << QStringLiteral("pass %1/%2").arg(pass.number).arg(pass.count);
    };
    observer.blocks = [&](uint64_t offset, uint64_t length, BlockState state) {
        map.mark(offset, length, state);
    };
    // The observer is tied to this test object as its context.
    worker_->observeRun(this, observer);
    connect(worker_.get(), &FamicomThread::set_progress, this,
            [&](int done, int total) { heard << QStringLiteral("%1/%2").arg(done).arg(total); });
    const RunRecord run = runWorker(*worker_);
    QCOMPARE(run.error, 1);

    const QString whole = QStringLiteral("%1/%1").arg(kRomSize);
    // A single read leaves every block Read, and no pass callback fires at all.
    if (singlePass) {
        QVERIFY(heard.filter("pass").isEmpty());
        QCOMPARE(map.count(BlockState::Read), map.blockCount());
        return;
    }
    // The pass begins after the first pass's last report and before the second's first.
    const int passAt = heard.indexOf("pass 2/2");
    // The last full-size report at or before the pass entry must sit right before it, so the pass
    // begins only once the first pass has reported all 1048576 bytes.
    QVERIFY2(passAt > 0 && heard.lastIndexOf(whole, passAt) == passAt - 1, qPrintable(heard.join(' ')));
    // The pattern matches progress entries such as "4096/1048576" but not "pass 2/2", so this
    // proves that progress followed the pass.
    QVERIFY(!heard.mid(passAt + 1).filter(QRegularExpression("^[0-9]+/")).isEmpty());
    // After two matching reads every block ends as Compared.
    QCOMPARE(map.count(BlockState::Compared), map.blockCount());
}

void TestFamicomThread::readSaveWritesTheSram()
{
    configure(ReadSave, out("game.sav"));
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 1);
    QCOMPARE(run.log, (QStringList{"Start dump save...", "Dump save finish."}));
    // A save read leaves the worker's romSize set to the save size, 32768.
    QCOMPARE(worker_->romSize, kSaveSize);
    QCOMPARE(fileBytes(out("game.sav")), toBytes(sram_));
    // Every report except the closing (1, 1) carries the save size as its total.
    for (std::size_t i = 0; i + 1 < run.progress.size(); ++i)
        QCOMPARE(run.progress[i].second, kSaveSize);
}

void TestFamicomThread::writeSaveSendsTheFile()
{
    const std::vector<uint8_t> file = pattern(kSaveSize, 0x21);
    QVERIFY(writeFile(out("in.sav"), toBytes(file)));
    configure(WriteSave, out("in.sav"));
    RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 1);
    // Six lines are expected; the fourth names the backup file, whose path is not fixed, so it is
    // checked for its prefix and removed before the rest are compared.
    QCOMPARE(run.log.size(), 6);
    QVERIFY(run.log[3].startsWith("Save backup written: "));
    run.log.removeAt(3);
    QCOMPARE(run.log, (QStringList{"Read file :" + out("in.sav"), "Read 32768 Bytes",
                                   "Backing up the save on the cartridge...",
                                   "Start write save...", "Write save finish."}));
    QCOMPARE(reader_->model->sram(), file);
    // The backup of the cartridge's old save exists as a file, in the data home's backup folder
    // rather than the output folder.
    QVERIFY(QFileInfo(worker_->lastOutcome().backupFile).isFile());
    QVERIFY(reader_->model->rejected_blocks().empty());
    // With 16384-byte pieces a 32768-byte save gives 32768 / 16384 = 2 reports, plus the closing
    // (1, 1), for 3 entries.
    QCOMPARE(run.progress.size(), std::size_t(kSaveSize / kWritePiece + 1));
    QCOMPARE(run.progress.front(), std::make_pair(kWritePiece, kSaveSize));
    // The write leaves the folder holding only its input, so neither a backup nor any other file
    // appears beside it.
    QCOMPARE(dirEntries(dir_->path()), QStringList{"in.sav"});
}

void TestFamicomThread::consecutiveRunsStartAfresh()
{
    configure(DumpRom, out("a.n64"));
    QCOMPARE(runWorker(*worker_).error, 1);
    // The second run uses the same worker with a 2048-byte save, to check that nothing from the
    // first run's 1 MiB dump carries over.
    configure(ReadSave, out("b.sav"), kRomSize, 2048);
    const RunRecord second = runWorker(*worker_);

    QCOMPARE(second.error, 1);
    // The first report is (2048, 2048), so the whole small save arrives in one piece, with the new
    // size as its total.
    QCOMPARE(second.progress.front(), std::make_pair(2048, 2048));
    QCOMPARE(fileBytes(out("b.sav")), toBytes(sram_).left(2048));
}

// Each failure before or after the script: its log lines, then (1, 1) and error 0, no file.
void TestFamicomThread::failureTable_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<OperationFailure>("failure");

    // Each row gives the situation that failureTable sets up, the mode, the expected log (%in and
    // %out stand for the input and output paths), and the failure the outcome must name.
    QTest::newRow("no reader") << "no reader" << int(DumpRom)
                               << QStringList{"Can not found device."}
                               << OperationFailure::NoReader;
    // A missing marker is reported the same way as a reader that is not there at all.
    QTest::newRow("marker missing") << "marker missing" << int(ReadSave)
                                    << QStringList{"Can not found device."}
                                    << OperationFailure::NoReader;
    QTest::newRow("session command fails") << "command writes fail" << int(DumpRom)
                                           << QStringList{"Initialize device error."}
                                           << OperationFailure::SessionFailed;
    QTest::newRow("buffer size zero") << "zero size" << int(ReadSave)
                                      << QStringList{"Can not allocate a buffer of 0 bytes."}
                                      << OperationFailure::NoMemory;
    QTest::newRow("input missing") << "input missing" << int(WriteSave)
                                   << QStringList{"Read file :%in", "Open File error."}
                                   << OperationFailure::InputFile;
    // %1 takes the size of the file found: 32768 / 2 = 16384 for the short row and 32768 + 1 =
    // 32769 for the long one.
    const QString sizes = "The file holds %1 bytes; a 32 KiB SRAM save is 32768 bytes (cartridge "
                          "order or word-swapped) or 296960 bytes (RetroArch .srm).";
    QTest::newRow("input short") << "input short" << int(WriteSave)
                                 << QStringList{"Read file :%in", "Read File error.",
                                                sizes.arg(kSaveSize / 2)}
        << OperationFailure::InputFile;
    QTest::newRow("input long") << "input long" << int(WriteSave)
                                << QStringList{"Read file :%in", "Read File error.",
                                               sizes.arg(kSaveSize + 1)}
        << OperationFailure::InputFile;
    QTest::newRow("input is a FIFO") << "input fifo" << int(WriteSave)
                                     << QStringList{"Read file :%in", "Open File error.",
                                                    "%in is not a regular file."}
        << OperationFailure::InputFile;
    QTest::newRow("input is a folder") << "input folder" << int(WriteSave)
                                       << QStringList{"Read file :%in", "Open File error.",
                                                      "%in is not a regular file."}
        << OperationFailure::InputFile;
    QTest::newRow("script missing") << "script missing" << int(DumpRom)
                                    << QStringList{"dump core script error\n"}
                                    << OperationFailure::Script;
    QTest::newRow("output folder missing")
            << "folder missing" << int(DumpRom)
            << QStringList{"Save file error.%out",
                           "The file can not be written: its folder does not exist."}
        << OperationFailure::OutputFile;
}

void TestFamicomThread::failureTable()
{
    QFETCH(QString, situation);
    QFETCH(int, mode);
    QFETCH(QStringList, log);
    QFETCH(OperationFailure, failure);

    const QString input = out("in.sav");
    // A save write reads its input and writes no output; output is still computed so the test can
    // check that no such file appears.
    QString output = out(mode == DumpRom ? "out.n64" : "out.sav");
    const QString file = mode == WriteSave ? input : output;
    configure(static_cast<OperationMode>(mode), file);

    // Starts with no faults; only the rows that need one set a field, and the set_faults call
    // below applies the result in every case.
    sim::ReaderFaults faults;
    if (situation == "no reader")
        reader_->model->unplug();
    else if (situation == "marker missing")
        faults.marker_missing = true;
    else if (situation == "command writes fail")
        faults.fail_command_writes = true;
    else if (situation == "zero size")
        worker_->saveSize = 0;
    else if (situation == "input short")
        QVERIFY(writeFile(input, QByteArray(kSaveSize / 2, '\x11')));
    else if (situation == "input long")
        QVERIFY(writeFile(input, QByteArray(kSaveSize + 1, '\x11')));
    else if (situation == "input fifo")
        QCOMPARE(mkfifo(QFile::encodeName(input).constData(), 0600), 0);  // no writer: open blocks
    else if (situation == "input folder")
        QVERIFY(QDir().mkdir(input));
    else if (situation == "script missing")
        worker_->scriptPath = out("absent.nut");
    else if (situation == "folder missing")
        worker_->fileName = output = out("no/such/folder/out.n64");
    reader_->model->set_faults(faults);

    const RunRecord run = runWorker(*worker_);

    log.replaceInStrings("%in", input).replaceInStrings("%out", output);
    // A dump adds one closing line stating that no file was written; the save modes do not add it.
    if (mode == DumpRom)
        log << "FAILED: no file was written.";
    QCOMPARE(run.log, log);
    QCOMPARE(run.progress.back(), std::make_pair(1, 1));
    // The missing folder and the missing script can fail after reports have been made, so only the
    // other rows require that the closing (1, 1) be the only report.
    if (situation != "folder missing" && situation != "script missing")
        QCOMPARE(run.progress.size(), std::size_t(1));
    QCOMPARE(run.error, 0);
    QCOMPARE(run.errorCount, 1);
    QCOMPARE(worker_->lastOutcome().failure, failure);
    QVERIFY(!QFileInfo::exists(output));
    // A save write that stopped before its script sent nothing to the save memory.
    QCOMPARE(reader_->model->sram(), sram_);
    // An input row may leave its own prepared input (the short or long file, the FIFO or the
    // folder) in the folder; every other row leaves the folder empty.
    QVERIFY(dirEntries(dir_->path()).size() <= (situation.startsWith("input ") ? 1 : 0));
}

// Bytes that never arrived must not reach the file as zeros, nor replace an earlier dump.
void TestFamicomThread::incompleteReadWritesNoFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expected");
    // The health check reads the header area (4 KiB) twice before the dump.
    QTest::newRow("short reads") << "short" << "Incomplete read: 8192 of 1048576 bytes arrived.";
    QTest::newRow("reader unplugged mid-dump")
            << "unplug" << "Incomplete read: 291808 of 1048576 bytes arrived.";
}

void TestFamicomThread::incompleteReadWritesNoFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, expected);

    const QByteArray earlier("an earlier dump");
    QVERIFY(writeFile(out("game.n64"), earlier));
    sim::ReaderFaults faults;
    if (fault == "short") {
        // Short transfers are continued; the reader then stops delivering altogether.
        faults.short_read_limit = 4096;
        faults.unplug_after_bytes = 16384;
    }
    else
        faults.unplug_after_bytes = 300000;
    reader_->model->set_faults(faults);
    configure(DumpRom, out("game.n64"));

    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 0);
    QCOMPARE(run.log.mid(run.log.size() - 2),
             (QStringList{expected, "FAILED: no file was written."}));
    // The earlier file keeps its bytes, and the folder shows no temporary file left behind.
    QCOMPARE(fileBytes(out("game.n64")), earlier);
    QCOMPARE(dirEntries(dir_->path()), QStringList{"game.n64"});
}

// The script moves less than the buffer: neither a half dump nor a half-written save passes.
void TestFamicomThread::scriptThatStopsShortFails_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("save read")
            << int(ReadSave) << QByteArray("function save_dump(d, size, n) { cpu_read(d, 0x08000000, size / 2); }")
            << "Incomplete read: 16384 of 32768 bytes arrived.";
    QTest::newRow("save write")
            << int(WriteSave)
            << QByteArray("function save_dump(d, size, n) { cpu_read(d, 0x08000000, size); }\n"
                          "function save_write(d, size, n) { cpu_write(d, 0x08000000, 512); }")
            << "Incomplete write: 512 of 32768 bytes sent.";
}

void TestFamicomThread::scriptThatStopsShortFails()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    QVERIFY(writeFile(out("short.nut"), script));
    // The input is written for both rows, though only the save write reads it.
    QVERIFY(writeFile(out("in.sav"), QByteArray(kSaveSize, '\x42')));
    configure(static_cast<OperationMode>(mode), out(mode == WriteSave ? "in.sav" : "out.sav"));
    // The script path is changed on the worker after configure, which had set the shipped script.
    worker_->scriptPath = out("short.nut");

    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 0);
    if (mode == WriteSave) {
        // Bytes reached the cartridge: the last line says how to get the old save back.
        QCOMPARE(run.log.at(run.log.size() - 2), expected);
        const QString backup = worker_->lastOutcome().backupFile;
        QVERIFY(QFileInfo(backup).isFile());
        QCOMPARE(run.log.last(),
                 "The save write stopped part-way: the cartridge's save may be incomplete. The "
                 "backup " + backup + " holds the save as it was; writing that file back (Write "
                 "RAM, or n64-reader write-save) restores it.");
        // The outcome's reason holds the same text as the last log line.
        QCOMPARE(worker_->lastOutcome().reason, run.log.last());
    } else {
        QCOMPARE(run.log.last(), expected);
    }
    // In the read row the output was never created, and the write row has no output of that name.
    QVERIFY(!QFileInfo::exists(out("out.sav")));
}

void TestFamicomThread::failedWriteKeepsTheEarlierFile()
{
    const QByteArray earlier("an earlier dump");
    QVERIFY(writeFile(out("game.n64"), earlier));
    configure(DumpRom, out("game.n64"));

    RunRecord run;
    {
        // 64 KiB is far below the 1 MiB dump, so the write fails part way; the limit is restored
        // when this block ends, before the checks run.
        const FileSizeLimit limit(64 * 1024);
        run = runWorker(*worker_);
    }

    QCOMPARE(run.error, 0);
    QCOMPARE(run.log.mid(run.log.size() - 3),
             QStringList({"Save file error." + out("game.n64"),
                          "The file can not be written: File too large.",
                          "FAILED: no file was written."}));
    // The earlier file is untouched and no partial file remains beside it.
    QCOMPARE(fileBytes(out("game.n64")), earlier);
    QCOMPARE(dirEntries(dir_->path()), QStringList{"game.n64"});
}

void TestFamicomThread::outputOverADirectoryLeavesNothing()
{
    QVERIFY(QDir(dir_->path()).mkdir("taken"));
    // The output path names an existing folder.
    configure(DumpRom, out("taken"));
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 0);
    QCOMPARE(run.log, QStringList({"Save file error." + out("taken"),
                                   "The file can not be written: Is a directory.",
                                   "FAILED: no file was written."}));
    // Nothing is created beside or inside the folder; it is the only entry.
    QCOMPARE(dirEntries(dir_->path()), QStringList{"taken"});
}

void TestFamicomThread::nonAsciiPathReachesTheDisk()
{
    // The name holds non-ASCII characters (an en dash and ö), to check that the path is encoded
    // correctly on its way to the file system.
    const QString name = QString::fromUtf8("Zelda – Ocarina ö.sav");
    configure(ReadSave, out(name));
    QCOMPARE(runWorker(*worker_).error, 1);
    QCOMPARE(fileBytes(out(name)), toBytes(sram_));
}

void TestFamicomThread::longestDumpNamesWork_data()
{
    QTest::addColumn<int>("length");
    // The report's name is the dump's name plus four bytes (".txt").
    QTest::addColumn<bool>("report");   // <name>.txt still fits beside the dump
    // If names are limited to 255 bytes, 251 + 4 = 255 still fits, while 252 + 4 = 256 and 255 + 4
    // = 259 do not.
    QTest::newRow("251 bytes") << 251 << true;
    QTest::newRow("252 bytes") << 252 << false;
    QTest::newRow("255 bytes") << 255 << false;
}

// A name up to the file system's limit works; the report beside it is left out, with a
// warning, when its longer name cannot exist.
void TestFamicomThread::longestDumpNamesWork()
{
    QFETCH(int, length);
    QFETCH(bool, report);
    // All characters are ASCII, so the name's length in bytes equals length: length − 4 letters
    // plus ".z64".
    const QString name = QString(length - 4, QLatin1Char('d')) + QStringLiteral(".z64");
    configure(DumpRom, out(name));
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 1);
    QCOMPARE(fileBytes(out(name)), toBytes(rom_));
    QCOMPARE(QFileInfo::exists(out(name + ".txt")), report);
    QCOMPARE(run.log.join('\n').contains("Warning: no dump report is written"), !report);
}

void TestFamicomThread::outputThroughALinkReplacesItsFile()
{
    QVERIFY(QDir(dir_->path()).mkdir("real"));
    QVERIFY(writeFile(out("real/game.sav"), "earlier"));
    // game.sav in the output folder is a link to real/game.sav, which already holds other content.
    QVERIFY(QFile::link(out("real/game.sav"), out("game.sav")));
    configure(ReadSave, out("game.sav"));

    QCOMPARE(runWorker(*worker_).error, 1);
    // The link itself stays a link, and the file it names receives the save.
    QVERIFY(QFileInfo(out("game.sav")).isSymLink());
    QCOMPARE(fileBytes(out("real/game.sav")), toBytes(sram_));
    // No temporary file is left beside the target file.
    QCOMPARE(dirEntries(out("real")), QStringList{"game.sav"});
}

void TestFamicomThread::cancelStopsADump()
{
    QVERIFY(writeFile(out("game.n64"), "earlier"));
    configure(DumpRom, out("game.n64"));
    // Cancel pressed while the first chunk is being reported.
    connect(worker_.get(), &FamicomThread::set_progress, worker_.get(),
            &FamicomThread::canceled, Qt::DirectConnection);
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 0);
    QCOMPARE(worker_->lastOutcome().result, OperationOutcome::Result::Cancelled);
    // One line says what was cancelled; the unwinding script's report is left out.
    QCOMPARE(run.log, QStringList({"Start dump rom...",
                                   "Dump cancelled: no file was written; the earlier file of that "
                                   "name is kept."}));
    // The earlier file of the same name is checked below to still hold its old bytes.
    QCOMPARE(run.progress.size(), std::size_t(2)); // one chunk, then the closing (1, 1)
    // The health check's two reads of the header area, then the one chunk.
    QCOMPARE(reader_->model->dump_bytes_delivered(), uint64_t(2 * 0x1000 + run.progress.front().first));
    QVERIFY(reader_->model->dump_bytes_delivered() < kRomSize);
    QCOMPARE(fileBytes(out("game.n64")), QByteArray("earlier"));
}

void TestFamicomThread::cancelAndASaveWrite_data()
{
    QTest::addColumn<bool>("duringWrite");
    QTest::newRow("pressed before the write") << false;
    QTest::newRow("pressed after its first piece") << true;
}

// Cancel stops a save write until its first byte reaches the cartridge; from there the write
// runs to its end, so the cartridge never keeps half of each save.
void TestFamicomThread::cancelAndASaveWrite()
{
    QFETCH(bool, duringWrite);
    const std::vector<uint8_t> file = pattern(kSaveSize, 0x33);
    QVERIFY(writeFile(out("in.sav"), toBytes(file)));
    configure(WriteSave, out("in.sav"));
    // The first progress report of a save write comes after its first 16384-byte piece has been
    // sent, so the cancel lands once bytes are on the cartridge.
    if (duringWrite)
        connect(worker_.get(), &FamicomThread::set_progress, worker_.get(),
                &FamicomThread::canceled, Qt::DirectConnection);
    else
        worker_->cancelRequested = 1;
    const RunRecord run = runWorker(*worker_);

    // In neither case does any log line contain "CALLSTACK".
    QVERIFY(!run.log.join('\n').contains("CALLSTACK"));
    if (!duringWrite) {
        QCOMPARE(run.error, 0);
        QCOMPARE(worker_->lastOutcome().result, OperationOutcome::Result::Cancelled);
        QCOMPARE(run.log.last(), "Save write cancelled before anything was written to the cartridge.");
        // The cartridge's save is as it was before the run.
        QCOMPARE(reader_->model->sram(), sram_);
        return;
    }
    QCOMPARE(run.error, 1);
    QCOMPARE(worker_->lastOutcome().result, OperationOutcome::Result::Succeeded);
    // The log tells the user once that the cancel is postponed, then the write runs on and
    // finishes.
    QCOMPARE(run.log.filter("Cancel pressed: the save write has begun and finishes first").size(), 1);
    QCOMPARE(run.log.last(), "Write save finish.");
    QCOMPARE(reader_->model->sram(), file);
}

void TestFamicomThread::cancelPressedAsTheRunStartsIsKept()
{
    configure(DumpRom, out("game.n64"));
    // Pressed after configure has cleared the flag and before the thread starts; the run must keep
    // this cancel rather than reset it.
    worker_->canceled();
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 0);
    // Not even the health check's header reads reach the reader.
    QCOMPARE(reader_->model->dump_bytes_delivered(), uint64_t(0));
    QVERIFY(!QFileInfo::exists(out("game.n64")));
}

void TestFamicomThread::destroyingARunningWorkerStopsIt()
{
    sim::ReaderFaults faults;
    faults.throttle_mbps = 1; // a whole dump would take a second
    reader_->model->set_faults(faults);
    configure(DumpRom, out("game.n64"));
    // Atomic because the lambda runs on the worker's thread through the direct connection, while
    // the test thread polls it.
    std::atomic<bool> running{false};
    connect(worker_.get(), &FamicomThread::set_progress, worker_.get(),
            [&running] { running = true; }, Qt::DirectConnection);
    worker_->start();
    // Waits up to 10 seconds for the first progress report, so the worker is known to be in the
    // middle of the dump.
    QTRY_VERIFY_WITH_TIMEOUT(running, 10000);

    // Destroys the worker while it runs; the checks below show that it stopped before reading the
    // whole ROM and wrote no file.
    worker_.reset();

    QVERIFY(reader_->model->dump_bytes_delivered() < kRomSize);
    QVERIFY(!QFileInfo::exists(out("game.n64")));
}

// Two operations on one reader would both corrupt their data: while one runs, Info and a second
// operation learn that the reader is busy and do nothing.
void TestFamicomThread::secondConversationFindsTheReaderBusy()
{
    sim::ReaderFaults faults;
    // Slowing the reader keeps the first dump running while the second session and worker try to
    // use it.
    faults.throttle_mbps = 2;
    reader_->model->set_faults(faults);
    configure(DumpRom, out("first.n64"));
    QSignalSpy firstProgress(worker_.get(), &FamicomThread::set_progress);
    QSignalSpy firstResult(worker_.get(), &FamicomThread::error);
    worker_->start();
    // Waits for the first progress report, so the first worker has the reader before the others
    // try it.
    QVERIFY(firstProgress.wait(30000));

    // Info opens a session and finds the reader busy.
    QCOMPARE(ReaderSession::open(QString()).state(), ReaderSession::State::Busy);
    FamicomThread second;
    // A bare request is enough; the second run stops at the busy reader before it needs a backup
    // folder or the other fields.
    OperationRequest request;
    request.mode = ReadSave;
    request.fileName = out("second.sav");
    request.scriptPath = shippedScript();
    request.saveSize = kSaveSize;
    second.setRequest(request);
    const RunRecord secondRun = runWorker(second);
    QCOMPARE(secondRun.error, 0);
    QCOMPARE(secondRun.log, QStringList{reader_busy_text()});
    QCOMPARE(second.lastOutcome().failure, OperationFailure::Busy);
    QVERIFY(!QFile::exists(out("second.sav")));

    // Clearing the throttle lets the first dump finish quickly.
    reader_->model->set_faults({});
    QVERIFY(firstResult.wait(60000));
    QCOMPARE(firstResult.last().at(0).toInt(), 1);
    QCOMPARE(fileBytes(out("first.n64")), toBytes(rom_));
    // The reader is free again once the run has ended.
    worker_->wait();
    QCOMPARE(ReaderSession::open(QString()).state(), ReaderSession::State::Open);
}

// A reader that cannot be reserved could be used by another program at the same time: every
// operation and Info stop before a command reaches it, and say why.
void TestFamicomThread::readerThatCannotBeReservedStopsEverything_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("dump") << int(DumpRom);
    QTest::newRow("read save") << int(ReadSave);
    QTest::newRow("write save") << int(WriteSave);
    // -1 stands for Info, which opens a session directly instead of running the worker.
    QTest::newRow("info") << -1;
}

void TestFamicomThread::readerThatCannotBeReservedStopsEverything()
{
    QFETCH(int, mode);
    // Every reservation fails with ENOLCK, whose system text is "No locks available".
    reader_->platform.fail_reservations(ENOLCK);
    const QString reason = "The reader could not be reserved (/virtual/n64reader/K-DRIVER.DMP: "
                           "No locks available). Nothing was done: without the reservation "
                           "another program could use the reader at the same time.";
    if (mode < 0) {
        const ReaderSession session = ReaderSession::open(QString());
        QCOMPARE(session.state(), ReaderSession::State::LockFailed);
        QCOMPARE(session.refusal(), reason);
    } else {
        // The input is written for every mode, though only the save write reads it.
        QVERIFY(writeFile(out("in.sav"), toBytes(pattern(kSaveSize, 1))));
        configure(OperationMode(mode), out(mode == WriteSave ? "in.sav" : "out.bin"));
        const RunRecord run = runWorker(*worker_);
        QCOMPARE(run.error, 0);
        QCOMPARE(run.log.first(), reason);
        QCOMPARE(worker_->lastOutcome().systemError, ENOLCK);
        QCOMPARE(worker_->lastOutcome().failure, OperationFailure::LockFailed);
        QVERIFY(!QFileInfo::exists(out("out.bin")));
    }
    // No command file reached the reader and the SRAM is unchanged, in every row.
    QVERIFY(reader_->model->command_files().empty());
    QCOMPARE(reader_->model->sram(), sram_);
}

// A name the program chose never replaces a file: one created under it while the operation
// ran is kept, and the output (with a dump's report) takes the next free copy, which the outcome,
// the report and the log name.
void TestFamicomThread::defaultNameKeepsAFileCreatedMeanwhile_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("extension");
    QTest::newRow("dump") << int(DumpRom) << ".z64";
    QTest::newRow("read save") << int(ReadSave) << ".sav";
}

void TestFamicomThread::defaultNameKeepsAFileCreatedMeanwhile()
{
    QFETCH(int, mode);
    QFETCH(QString, extension);
    configure(OperationMode(mode), out("game" + extension));
    OperationRequest request = worker_->request();
    // The request names a numbered default, built from this folder, the base name "game" and the
    // extension, so the worker can pick the next free copy.
    request.defaultName = NumberedName{dir_->path(), "game", extension};
    worker_->setRequest(request);
    bool created = false;
    connect(worker_.get(), &FamicomThread::set_progress, worker_.get(), [&] {
        // std::exchange makes only the first progress report create the file, so the test plays
        // another program taking the name mid-run.
        if (!std::exchange(created, true))
            writeFile(out("game" + extension), "precious");
    }, Qt::DirectConnection);
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 1);
    // With "game" plus the extension taken, the next free copy is "game (2)" plus the extension.
    const QString written = out("game (2)" + extension);
    QCOMPARE(fileBytes(out("game" + extension)), QByteArray("precious"));
    QCOMPARE(fileBytes(written), toBytes(mode == DumpRom ? rom_ : sram_));
    const OperationOutcome &outcome = worker_->lastOutcome();
    QCOMPARE(outcome.outputFile, written);
    QVERIFY(!outcome.replacedEarlierFile);
    QVERIFY(run.log.contains("game" + extension + " appeared meanwhile and is kept; the file is "
                             "written as " + written + "."));
    QStringList files{"game" + extension, "game (2)" + extension};
    if (mode == DumpRom) {
        QCOMPARE(outcome.report->file, written);
        // The report's first line names the file actually written, not the name first chosen.
        QVERIFY(fileBytes(written + ".txt").startsWith("File: game (2).z64\n"));
        files << "game (2).z64.txt";
    }
    // Sorted before it is compared with the folder's listing.
    files.sort();
    QCOMPARE(dirEntries(dir_->path()), files);
}

// A link where the dump's report goes, to the dump or anything else: the report is left out
// with a warning, and neither the link nor what it names changes.
void TestFamicomThread::dumpReportIsNeverWrittenThroughALink_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::newRow("to the dump") << "game.n64";
    QTest::newRow("to another file") << "notes.txt";
}

void TestFamicomThread::dumpReportIsNeverWrittenThroughALink()
{
    QFETCH(QString, linkTarget);
    QVERIFY(writeFile(out("notes.txt"), "notes"));
    // The link's target is relative, so it resolves in the output folder; for the first row it
    // points at the dump's own name.
    QVERIFY(QFile::link(linkTarget, out("game.n64.txt")));
    configure(DumpRom, out("game.n64"));
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 1);
    QVERIFY(run.log.contains("Warning: no dump report is written: game.n64.txt is a link, which "
                             "is left as it is."));
    QCOMPARE(fileBytes(out("game.n64")), toBytes(rom_));
    QCOMPARE(fileBytes(out("notes.txt")), QByteArray("notes"));
    // symLinkTarget gives the absolute path, so the link still points where it did.
    QCOMPARE(QFileInfo(out("game.n64.txt")).symLinkTarget(), out(linkTarget));
}

namespace {

// Presses Cancel the moment the finished output starts going into place.
class CancelAtCommit : public OperationEvents {
public:
    explicit CancelAtCommit(CancelToken &cancel) : cancel_(cancel) {}
    void line(LineKind, const QString &text) override { lines << text; }
    void progress(int32_t, int32_t) override {}
    void stage(OperationStage stage) override
    {
        // Only Committing sets the token; every earlier stage leaves the run free to continue.
        if (stage == OperationStage::Committing)
            cancel_ = 1;
    }
    QStringList lines;

private:
    // A reference to the caller's token, which must outlive this object; in the test both are
    // locals of the same scope.
    CancelToken &cancel_;
};

} // namespace

// Cancel while the file is being put in place: it goes in place all the same, and the outcome
// says so, and whether it replaced an earlier file.
void TestFamicomThread::cancelDuringTheCommitWritesTheFile_data()
{
    QTest::addColumn<bool>("earlier");
    QTest::newRow("new file") << false;
    QTest::newRow("earlier file") << true;
}

void TestFamicomThread::cancelDuringTheCommitWritesTheFile()
{
    QFETCH(bool, earlier);
    if (earlier)
        QVERIFY(writeFile(out("game.n64"), "an older dump"));
    configure(DumpRom, out("game.n64"));
    const OperationRequest request = worker_->request();
    CancelToken cancel{0};
    CancelAtCommit events(cancel);
    // Runs the operation directly on the test thread, without the worker, so these events and this
    // token are the only ones involved.
    const OperationOutcome outcome = Operation(request, events, cancel).run();

    // The token is 1, which proves that the Committing stage was reached and the cancel was
    // pressed.
    QCOMPARE(cancel.load(), 1);
    QVERIFY(outcome.succeeded());
    QCOMPARE(outcome.outputFile, out("game.n64"));
    QCOMPARE(outcome.replacedEarlierFile, earlier);
    QCOMPARE(fileBytes(out("game.n64")), toBytes(rom_));
    // No log line contains "cancelled", so the late cancel is not reported as stopping the run.
    QVERIFY(!events.lines.filter("cancelled").size());
}

// No home folder, so no folder for the backup: the save write stops before it writes.
void TestFamicomThread::saveWriteWithoutABackupFolderWritesNothing()
{
    QVERIFY(writeFile(out("in.sav"), toBytes(pattern(kSaveSize, 3))));
    configure(WriteSave, out("in.sav"));
    OperationRequest request = worker_->request();
    // Clears only the backup folder; the rest of configure's request stays.
    request.backupFolder.clear();
    worker_->setRequest(request);
    const RunRecord run = runWorker(*worker_);

    QCOMPARE(run.error, 0);
    // QVERIFY2 prints the actual last line if the prefix does not match.
    QVERIFY2(run.log.last().startsWith("Save backup failed: there is no folder for it, as the "
                                       "home folder is not known"),
             qPrintable(run.log.last()));
    // The cartridge's save is unchanged, as the write stopped before it began.
    QCOMPARE(reader_->model->sram(), sram_);
}

// Runs the tests with a Qt core application and no GUI, which the event loops, signals and
// timeouts above need.
QTEST_GUILESS_MAIN(TestFamicomThread)
#include "famicom_thread_test.moc"
