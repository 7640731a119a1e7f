#include "engine/operation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "device/cart_bus.h"
#include "device/transport.h"
#include "cartridge/cartridge_database.h"
#include "engine/dump_hash_thread.h"
#include "engine/header_health.h"
#include "engine/operation_events.h"
#include "engine/output_file.h"
#include "engine/rom_reads.h"
#include "engine/save_backup.h"
#include "engine/script_host.h"
#include "engine/second_read.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

constexpr int kDeviceTextSize = 20;

// The reader's 20-byte text, up to its first NUL.
QString deviceText(void (*get)(char *))
{
    char text[kDeviceTextSize + 1] = {};
    get(text);
    return QString::fromUtf8(text, int(qstrnlen(text, kDeviceTextSize)));
}

QString hex32(uint32_t value)
{
    return QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString tableVerdictName(DatabaseVerdict::Kind kind)
{
    switch (kind) {
    case DatabaseVerdict::Kind::Verified:
        return QStringLiteral("verified");
    case DatabaseVerdict::Kind::Differs:
        return QStringLiteral("differs");
    case DatabaseVerdict::Kind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString headerChecksumLine(const DumpVerification &verification)
{
    for (const VerificationLine &line : verification.lines)
        if (line.text.startsWith(QLatin1String("Header checksum")))
            return line.text;
    return {};
}

} // namespace

Operation::Operation(const OperationRequest &request, OperationEvents &events,
                     const CancelToken &cancel)
    : request_(request), events_(events), cancel_(cancel)
{
}

OperationOutcome Operation::run()
{
    outcome_ = OperationOutcome();
    clock_.start();
    if (request_.mode == DumpRom) {
        outcome_.report.emplace();
        DumpReport &report = *outcome_.report;
        report.programVersion = program_version();
        report.date = QDateTime::currentDateTime();
        report.size = request_.romSize;
        report.sizeSource = request_.romSizeSource;
        report.blockSize = kSecondReadBlock;
    }
    if (openSession()) {
        Transfer transfer(static_cast<std::size_t>(std::max(request_.bufferSize(), 0)), events_,
                          cancel_);
        if (request_.bufferSize() <= 0 || !transfer.allocated()) {
            fail(Text::tr("Can not allocate a buffer of %1 bytes.").arg(request_.bufferSize()));
        } else {
            const bool ok = request_.mode == WriteSave ? runSaveWrite(transfer)
                                                       : runReading(transfer);
            outcome_.transferred = transfer.position();
            if (ok)
                outcome_.result = OperationOutcome::Result::Succeeded;
        }
    }
    if (!outcome_.succeeded() && cancel_.load() != 0)
        reportCancelled();
    if (outcome_.report)
        summarizeDump();
    return outcome_;
}

void Operation::reportCancelled()
{
    QString line;
    switch (request_.mode) {
    case DumpRom:
        line = Text::tr("Dump cancelled: no file was written; an earlier file of that name is kept.");
        break;
    case ReadSave:
        line = Text::tr("Save read cancelled: no file was written; an earlier file of that name is "
                        "kept.");
        break;
    case WriteSave:
        line = Text::tr("Save write cancelled before anything was written to the cartridge.");
        break;
    }
    events_.log(line);
    outcome_.result = OperationOutcome::Result::Cancelled;
    outcome_.reason = line;
}

bool Operation::fail(const QString &line, int systemError)
{
    events_.log(line);
    outcome_.result = OperationOutcome::Result::Failed;
    outcome_.reason = line;
    if (systemError != 0)
        outcome_.systemError = systemError;
    return false;
}

bool Operation::openSession()
{
    if (!find_device("c:"))
        return fail(Text::tr("Can not found device."));
    readerLabel_ = deviceText(get_device_label);
    readerFirmware_ = deviceText(get_device_firmware);
    if (outcome_.report) {
        outcome_.report->readerLabel = readerLabel_;
        outcome_.report->readerFirmware = readerFirmware_;
    }
    if (session_start() == 0)
        return fail(Text::tr("Initialize device error."));
    return true;
}

bool Operation::runScript(Transfer &transfer, OperationMode mode, bool announce)
{
    if (run_script({request_.scriptPath, mode, announce}, transfer))
        return true;
    outcome_.reason = Text::tr("The operation script failed.");
    return false;
}

// A script that stopped short, or a device that delivered less, must not pass for a whole
// dump (the missing bytes would reach the file as zeros) or a whole save write.
bool Operation::checkWholeBufferMoved(const Transfer &transfer)
{
    if (transfer.complete())
        return true;
    if (request_.mode == WriteSave)
        return fail(Text::tr("Incomplete write: %1 of %2 bytes sent.")
                        .arg(transfer.position())
                        .arg(transfer.size()));
    return fail(Text::tr("Incomplete read: %1 of %2 bytes arrived.")
                    .arg(transfer.position())
                    .arg(transfer.size()));
}

// The message the worker has always given, and the system's reason after it.
bool Operation::failOutputFile(const OutputFile &output)
{
    events_.log(Text::tr("Save file error.") + request_.fileName);
    return fail(Text::tr("The file can not be written: %1.").arg(output.errorString()),
                output.errorNumber());
}

// Dump and save read: the data streams into the output file as it arrives.
bool Operation::runReading(Transfer &transfer)
{
    OutputFile output;
    if (!output.open(request_.fileName))
        return failOutputFile(output);
    if (request_.mode == DumpRom)
        return runDump(transfer, output);

    transfer.streamTo(nullptr, &output);
    if (!runScript(transfer, request_.mode, true)) {
        if (transfer.lastError() != 0)
            failOutputFile(output);
        return false;
    }
    if (!checkWholeBufferMoved(transfer))
        return false;
    return output.commit() || failOutputFile(output);
}

// The dump is hashed while it arrives, so that checking it neither reads the file back nor
// adds more than the last chunk's hashing to the run.
bool Operation::runDump(Transfer &transfer, OutputFile &output)
{
    OutputFile reportFile;
    if (!reportFile.open(request_.fileName + QStringLiteral(".txt")))
        return failOutputFile(reportFile);
    if (!checkCartridgeHealth())
        return false;

    DumpHashThread hashes(transfer.data());
    transfer.streamTo(&hashes, &output);
    const bool ran = runScript(transfer, DumpRom, true);
    transfer.streamTo(nullptr, nullptr);
    if (!ran) {
        if (transfer.lastError() != 0)
            failOutputFile(output);
        return false;
    }
    if (!checkWholeBufferMoved(transfer))
        return false;
    return finishDump(transfer, output, reportFile, hashes.finish(std::size_t(transfer.size())));
}

// The header area read twice before the transfer. A cartridge that fails stops the dump unless
// the user set the ROM size by hand: then it is a warning.
bool Operation::checkCartridgeHealth()
{
    if (cancel_.load() != 0)
        return false;
    const HeaderReads reads = read_header_area();
    const bool byHand = request_.romSizeSource == RomSizeSource::User;
    if (!reads.read) {
        if (!byHand)
            return fail(Text::tr("Read ROM error."));
        events_.log(Text::tr("Warning: the header area could not be read; dumping anyway, as "
                             "the ROM size was set by hand."));
    } else if (!reads.health.ok()) {
        for (const QString &line : reads.health.lines)
            events_.log(line);
        events_.log(header_health_instruction());
        if (!byHand)
            return fail(Text::tr("Dump stopped before the transfer: the cartridge failed the "
                                 "health check."));
        events_.log(Text::tr("Warning: dumping anyway, as the ROM size was set by hand."));
    }
    if (!rewind_rom())
        return fail(Text::tr("Initialize device error."));
    return true;
}

// The second read and its repairs; false when the dump must not be written.
bool Operation::readDumpAgain(Transfer &transfer, OutputFile &output)
{
    events_.log(Text::tr("Reading the dump a second time to check it..."));
    const SecondRead pass = read_dump_again(transfer.data(), uint32_t(transfer.size()), output,
                                            events_, cancel_);
    DumpReport &report = *outcome_.report;
    report.passes = 2;
    report.repairedBlocks = pass.repairedBlocks;
    report.unstableBlocks = pass.unstableBlocks;
    switch (pass.result) {
    case SecondRead::Result::Stable:
        break;
    case SecondRead::Result::Cancelled:
        return false;
    case SecondRead::Result::ReadFailed:
        return fail(Text::tr("Second read failed: a block did not arrive whole. No file was "
                             "written."));
    case SecondRead::Result::WriteFailed:
        return failOutputFile(output);
    case SecondRead::Result::Unstable: {
        QStringList offsets;
        for (const uint32_t offset : pass.unstableBlocks)
            offsets << QStringLiteral("0x") + hex32(offset);
        events_.log(header_health_instruction());
        return fail(Text::tr("Unstable dump: no two reads agreed on %n block(s) of %1 bytes at "
                             "%2. No file was written.", nullptr, pass.unstableBlocks.size())
                        .arg(kSecondReadBlock)
                        .arg(offsets.join(QStringLiteral(", "))));
    }
    }
    if (pass.repairedBlocks.isEmpty())
        events_.log(Text::tr("Stable over two reads."));
    else
        events_.log(Text::tr("Stable over two reads after re-reading %n block(s).", nullptr,
                             pass.repairedBlocks.size()));
    return true;
}

// Checks the dump, reads it again when nothing proves it, and puts the dump and its report in
// place.
bool Operation::finishDump(Transfer &transfer, OutputFile &output, OutputFile &reportFile,
                           const DumpHasher &hashes)
{
    const std::size_t size = static_cast<std::size_t>(transfer.size());
    const KnownDumps &known = request_.knownDumps;
    const auto verify = [&](const DumpHasher &hashed) {
        return known.rows ? verify_dump(hashed, transfer.data(), size, known.rows, known.count)
                          : verify_dump(hashed, transfer.data(), size);
    };
    outcome_.verification = verify(hashes);
    const DumpHasher *final = &hashes;
    DumpHasher rehashed;
    if (outcome_.verification->database.kind != DatabaseVerdict::Kind::Verified
        && !request_.singlePass) {
        if (!readDumpAgain(transfer, output))
            return false;
        if (!outcome_.report->repairedBlocks.isEmpty()) {
            rehashed.addData(transfer.data(), size);
            final = &rehashed;
            outcome_.verification = verify(rehashed);
        }
    }
    // Findings only: the file is kept whatever they say, and the user may dump again.
    for (const VerificationLine &line : outcome_.verification->lines)
        events_.log(line.text);

    DumpReport &report = *outcome_.report;
    report.header = rom_header_fields(transfer.data(), size);
    report.crc32 = hex32(final->crc32());
    report.md5 = QString::fromLatin1(final->md5Hex());
    report.sha1 = QString::fromLatin1(final->sha1Hex());
    report.headerChecksum = headerChecksumLine(*outcome_.verification);
    const DatabaseVerdict &verdict = outcome_.verification->database;
    report.tableVerdict = tableVerdictName(verdict.kind);
    if (verdict.row) {
        report.title = QString::fromUtf8(verdict.row->title);
        if (verdict.row->noIntroName)
            report.noIntroName = QString::fromUtf8(verdict.row->noIntroName);
    }
    report.result = verdict.kind == DatabaseVerdict::Kind::Verified
        ? DumpReport::Result::Verified
        : DumpReport::Result::Unverified;
    report.seconds = clock_.elapsed() / 1000.0;
    report.summary = finishedDumpSummary();

    const QByteArray text = dump_report_text(report).toUtf8();
    if (!reportFile.writeAt(0, reinterpret_cast<const uint8_t *>(text.constData()),
                            std::size_t(text.size())))
        return failOutputFile(reportFile);
    if (!output.commit())
        return failOutputFile(output);
    if (!reportFile.commit())
        return failOutputFile(reportFile);
    return true;
}

// The summary of a dump that is checked and about to be written.
QString Operation::finishedDumpSummary() const
{
    const DumpReport &report = *outcome_.report;
    if (report.result == DumpReport::Result::Verified)
        return Text::tr("Dump verified against the cartridge table: %1.").arg(report.title);
    const DumpVerification &verification = *outcome_.verification;
    QStringList reasons;
    if (verification.database.kind == DatabaseVerdict::Kind::Differs)
        reasons << Text::tr("differs from the known good dump of %1").arg(report.title);
    else
        reasons << Text::tr("no known good dump in the cartridge table");
    if (verification.header.status != HeaderChecksumResult::Status::Ok)
        reasons << Text::tr("header checksum not confirmed");
    reasons << (report.passes > 1 ? Text::tr("stable over two reads") : Text::tr("read once"));
    return Text::tr("Dump complete but not verified: %1.").arg(reasons.join(QStringLiteral("; ")));
}

// The last line of every dump: verified, complete but not verified, or failed. A cancelled
// dump's last line says so already.
void Operation::summarizeDump()
{
    DumpReport &report = *outcome_.report;
    if (!outcome_.succeeded()) {
        report.result = DumpReport::Result::Failed;
        report.failure = outcome_.reason;
        report.seconds = clock_.elapsed() / 1000.0;
        if (outcome_.result == OperationOutcome::Result::Cancelled) {
            report.summary = outcome_.reason;
            return;
        }
        report.summary = Text::tr("Dump failed: no file was written.");
    }
    events_.log(report.summary);
}

bool Operation::runSaveWrite(Transfer &transfer)
{
    if (!loadInputFile(transfer) || !backUpSave())
        return false;
    if (!runScript(transfer, WriteSave, true) || !checkWholeBufferMoved(transfer))
        return false;
    return !request_.verifyAfterWrite || verifyWrittenSave(transfer);
}

bool Operation::loadInputFile(Transfer &transfer)
{
    QFile file(request_.fileName);
    const bool opened = file.open(QIODevice::ReadOnly);
    events_.log(Text::tr("Read file :") + request_.fileName);
    if (!opened)
        return fail(Text::tr("Open File error."));
    const qint64 n = transfer.size();
    if (file.read(reinterpret_cast<char *>(transfer.data()), n) != n)
        return fail(Text::tr("Read File error."));
    events_.log(Text::tr("Read ") + QString::number(n) + Text::tr(" Bytes"));
    return true;
}

// Reads the whole save with the script's save_dump into `target`, quietly.
bool Operation::readSave(Transfer &target)
{
    if (!target.allocated())
        return fail(Text::tr("Can not allocate a buffer of %1 bytes.").arg(request_.saveSize));
    if (!runScript(target, ReadSave, false))
        return false;
    if (target.complete())
        return true;
    events_.log(Text::tr("Incomplete read: %1 of %2 bytes arrived.")
                    .arg(target.position())
                    .arg(target.size()));
    return false;
}

// Nothing reaches the cartridge unless the save it holds is safe in a file first.
bool Operation::backUpSave()
{
    events_.log(Text::tr("Backing up the save on the cartridge..."));
    QuietProgress quiet(events_);
    Transfer current(static_cast<std::size_t>(request_.saveSize), quiet, cancel_);
    if (!readSave(current))
        return fail(Text::tr("Save backup failed: the save on the cartridge could not be read. "
                             "Nothing was written to the cartridge."));
    const QString &folder = request_.backupFolder;
    const QString path = write_save_backup(folder, QDateTime::currentDateTime(),
                                           request_.cartridgeTitle, current.data(),
                                           static_cast<uint32_t>(current.size()));
    if (path.isEmpty())
        return fail(Text::tr("Save backup failed: can not write the backup file in %1. "
                             "Nothing was written to the cartridge.")
                        .arg(folder));
    events_.log(Text::tr("Save backup written: ") + path);
    return true;
}

bool Operation::verifyWrittenSave(const Transfer &written)
{
    events_.log(Text::tr("Reading the save back to verify it..."));
    QuietProgress quiet(events_);
    Transfer readBack(static_cast<std::size_t>(written.size()), quiet, cancel_);
    if (!readSave(readBack))
        return fail(Text::tr("Verify failed: the save could not be read back."));
    const uint8_t *sent = written.data();
    const uint8_t *read = readBack.data();
    const int32_t size = written.size();
    int32_t differing = 0;
    int32_t first = -1;
    for (int32_t i = 0; i < size; ++i) {
        if (sent[i] == read[i])
            continue;
        if (differing++ == 0)
            first = i;
    }
    if (differing == 0) {
        events_.log(Text::tr("Verify OK."));
        return true;
    }
    return fail(Text::tr("Verify failed: %1 of %2 bytes differ from the file, the first at "
                         "offset 0x%3.")
                    .arg(differing)
                    .arg(size)
                    .arg(QString::number(first, 16).toUpper()));
}
