#include "engine/operation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "cartridge/hex_text.h"
#include "cartridge/save_type.h"
#include "device/cart_bus.h"
#include "device/transport.h"
#include "engine/reader_session.h"
#include "cartridge/cartridge_database.h"
#include "engine/dump_hash_thread.h"
#include "engine/header_health.h"
#include "engine/operation_events.h"
#include "engine/output_file.h"
#include "engine/output_name.h"
#include "engine/rom_reads.h"
#include "engine/save_backup.h"
#include "engine/save_file_input.h"
#include "engine/save_memory_check.h"
#include "engine/save_memory_look.h"
#include "engine/save_order_check.h"
#include "engine/script_host.h"
#include "engine/second_read.h"
#include "engine/visible_name.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

// No save file of any form is larger than this (a RetroArch .srm is 296,960 bytes).
constexpr int64_t kLargestSaveFile = 1 << 20;

QByteArray bytes_of(const Transfer &transfer)
{
    return QByteArray(reinterpret_cast<const char *>(transfer.data()), transfer.size());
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

} // namespace

Operation::Operation(const OperationRequest &request, OperationEvents &events,
                     const CancelToken &cancel)
    : request_(request), events_(events), cancel_(cancel)
{
}

OperationOutcome Operation::run()
{
    outcome_ = OperationOutcome();
    saveWriteBegun_ = false;
    commitBegun_ = false;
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
    if (checkSaveMemory() && openSession() && checkSaveMemoryBus()) {
        Transfer transfer(static_cast<std::size_t>(std::max(request_.bufferSize(), 0)), events_,
                          cancel_, session_.routines());
        if (request_.bufferSize() <= 0 || !transfer.allocated()) {
            fail(OperationFailure::NoMemory, Text::tr("Can not allocate a buffer of %1 bytes.").arg(request_.bufferSize()));
        } else {
            const bool ok = request_.mode == WriteSave ? runSaveWrite(transfer)
                                                       : runReading(transfer);
            outcome_.transferred = transfer.position();
            if (ok)
                outcome_.result = OperationOutcome::Result::Succeeded;
        }
    }
    // A save write that had begun ran to its end whatever Cancel said, and so did a file being
    // put in place; their outcome stands.
    outcome_.saveWriteBegun = saveWriteBegun_;
    if (!outcome_.succeeded() && cancel_.load() != 0 && !saveWriteBegun_ && !commitBegun_)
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
        line = QFileInfo::exists(request_.fileName)
            ? Text::tr("Dump cancelled: no file was written; the earlier file of that name is "
                       "kept.")
            : Text::tr("Dump cancelled: no file was written.");
        break;
    case ReadSave:
        line = QFileInfo::exists(request_.fileName)
            ? Text::tr("Save read cancelled: no file was written; the earlier file of that name "
                       "is kept.")
            : Text::tr("Save read cancelled: no file was written.");
        break;
    case WriteSave:
        line = Text::tr("Save write cancelled before anything was written to the cartridge.");
        break;
    }
    events_.line(LineKind::Cancelled, line);
    outcome_.result = OperationOutcome::Result::Cancelled;
    outcome_.reason = line;
}

bool Operation::fail(OperationFailure failure, const QString &line, int systemError)
{
    events_.line(LineKind::Failure, line);
    outcome_.result = OperationOutcome::Result::Failed;
    outcome_.failure = failure;
    outcome_.reason = line;
    if (systemError != 0)
        outcome_.systemError = systemError;
    return false;
}

bool Operation::openSession()
{
    session_ = ReaderSession::open(request_.readerFolder);
    switch (session_.state()) {
    case ReaderSession::State::NoReader:
        return fail(OperationFailure::NoReader, Text::tr("Can not found device."));
    case ReaderSession::State::Busy:
        return fail(OperationFailure::Busy, session_.refusal());
    case ReaderSession::State::LockFailed:
        return fail(OperationFailure::LockFailed, session_.refusal(), session_.lockError());
    case ReaderSession::State::SessionFailed:
    case ReaderSession::State::Open:
        break;
    }
    if (outcome_.report) {
        outcome_.report->readerLabel = session_.label();
        outcome_.report->readerFirmware = session_.firmware();
    }
    if (!session_.isOpen())
        return fail(OperationFailure::SessionFailed, Text::tr("Initialize device error."));
    return true;
}

// The save memory must be one the reader reaches, and the file format must have a place for it;
// both are settled before the reader is touched.
bool Operation::checkSaveMemory()
{
    saveKind_.reset();
    if (request_.mode == DumpRom)
        return true;
    saveKind_ = save_kind(request_.saveType, request_.saveSize);
    if (request_.saveType == Eep)
        return fail(OperationFailure::SaveMemory, Text::tr("EEPROM saves are on the cartridge's serial line, which this reader "
                             "cannot reach."));
    if (request_.saveType == FlashRam && !saveKind_)
        return fail(OperationFailure::SaveMemory, Text::tr("A FlashRAM save is %1 bytes, not %2.")
                        .arg(save_kind_size(SaveKind::FlashRam))
                        .arg(request_.saveSize));
    const SaveFileFormat format = request_.saveFormat;
    if (format == SaveFileFormat::Native)
        return true;
    if (!saveKind_)
        return fail(OperationFailure::SaveMemory, Text::tr("A save of %1 bytes is no save memory that other programs know; "
                             "it can only be kept in the cartridge's order.")
                        .arg(request_.saveSize));
    if (!format_holds_kind(format, *saveKind_))
        return fail(OperationFailure::SaveMemory, Text::tr("A %1 save has no place in a %2 file.")
                        .arg(save_kind_name(*saveKind_), save_file_format_caption(format)));
    return true;
}

// The save memory the request names must not be one the bus rules out.
bool Operation::checkSaveMemoryBus()
{
    if (request_.mode == DumpRom)
        return true;
    const QString refusal = save_memory_refusal(look_at_save_memory(session_.routines()), request_.saveType,
                                                request_.saveSize, request_.saveTypeSource);
    return refusal.isEmpty() || fail(OperationFailure::SaveBus, refusal);
}

bool Operation::runScript(Transfer &transfer, OperationMode mode, bool announce)
{
    events_.stage(OperationStage::Script);
    const bool ran = run_script({request_.scriptPath, mode, announce, saveKind_}, transfer);
    events_.stage(OperationStage::Working);
    if (ran)
        return true;
    outcome_.failure = OperationFailure::Script;
    outcome_.reason = Text::tr("The operation script failed.");
    return false;
}

// A script that stopped short, or a device that delivered less, must not pass for a whole
// dump (the missing bytes would reach the file as zeros) or a whole save write.
bool Operation::checkWholeBufferMoved(const Transfer &transfer)
{
    if (transfer.complete())
        return true;
    // The device calls ran on this thread; the last one's system error says why it stopped.
    const int cause = device_last_error();
    const QString line = request_.mode == WriteSave
        ? Text::tr("Incomplete write: %1 of %2 bytes sent.")
        : Text::tr("Incomplete read: %1 of %2 bytes arrived.");
    fail(OperationFailure::Incomplete, line.arg(transfer.position()).arg(transfer.size()), cause);
    if (cause != 0)
        events_.line(LineKind::Failure, Text::tr("The reader stopped answering: %1.")
                        .arg(QString::fromLocal8Bit(std::strerror(cause))));
    return false;
}

// The message the worker has always given, and the system's reason after it.
bool Operation::failOutputFile(const OutputFile &output)
{
    events_.line(LineKind::Failure, Text::tr("Save file error.") + visible_name(request_.fileName));
    return fail(OperationFailure::OutputFile, Text::tr("The file can not be written: %1.").arg(output.errorString()),
                output.errorNumber());
}

// Dump and save read: the data streams into the output file as it arrives.
bool Operation::runReading(Transfer &transfer)
{
    OutputFile output;
    if (!output.open(request_.fileName, outputReplace(), outputLinks()))
        return failOutputFile(output);
    if (request_.mode == DumpRom)
        return runDump(transfer, output);
    return runSaveRead(transfer, output);
}

// A save in the cartridge's order streams into the file as it arrives; another form is made
// from the whole save at the end (a save is at most 128 KiB).
bool Operation::runSaveRead(Transfer &transfer, OutputFile &output)
{
    const SaveFileFormat format = request_.saveFormat;
    QByteArray existing;
    if (format == SaveFileFormat::RetroArch && !readExistingSrm(output, existing))
        return false;
    const bool converted = format != SaveFileFormat::Native;
    if (!runReadingScript(transfer, ReadSave, nullptr, converted ? nullptr : &output, output))
        return false;
    if (converted) {
        const SaveConversion file = export_save(*saveKind_, format, bytes_of(transfer), existing);
        if (!file.ok)
            return fail(OperationFailure::SaveMemory, file.error);
        if (!output.writeAt(0, reinterpret_cast<const uint8_t *>(file.bytes.constData()),
                            static_cast<std::size_t>(file.bytes.size())))
            return failOutputFile(output);
    }
    return placeOutput(output, nullptr);
}

// Runs a reading script with what arrives streamed to `hashes` and straight to `direct`. True
// when the whole buffer moved; a failed write of `output` is said as such.
bool Operation::runReadingScript(Transfer &transfer, OperationMode mode, DumpHashThread *hashes,
                                 OutputFile *direct, const OutputFile &output)
{
    transfer.streamTo(hashes, direct);
    const bool ran = runScript(transfer, mode, true);
    transfer.streamTo(nullptr, nullptr);
    if (!ran) {
        if (transfer.lastError() != 0)
            failOutputFile(output);
        return false;
    }
    return checkWholeBufferMoved(transfer);
}

// A RetroArch .srm holds every save kind of a game: the save read replaces this kind's part of
// an existing file and keeps the rest. A file that is no .srm is refused before the cartridge
// is read.
bool Operation::readExistingSrm(const OutputFile &output, QByteArray &existing)
{
    const QString path = output.targetPath();
    const SaveFileInput input = read_save_file(path, kLargestSaveFile);
    if (input.status == SaveFileInput::Status::Missing)
        return true;
    if (input.status != SaveFileInput::Status::Read)
        return fail(OperationFailure::OutputFile, Text::tr("The RetroArch file %1 can not be read: %2")
                        .arg(visible_name(path), input.reason));
    existing = input.bytes;
    const QByteArray blank(save_kind_size(*saveKind_), '\0');
    const SaveConversion probe = export_save(*saveKind_, SaveFileFormat::RetroArch, blank, existing);
    return probe.ok || fail(OperationFailure::OutputFile, probe.error);
}

// The dump is hashed while it arrives, so that checking it neither reads the file back nor
// adds more than the last chunk's hashing to the run.
bool Operation::runDump(Transfer &transfer, OutputFile &output)
{
    // The report is never written through a link in its place.
    OutputFile reportFile;
    if (!reportFile.open(dump_report_path(request_.fileName), outputReplace(),
                         OutputFile::Links::Refuse)) {
        const QString name = visible_name(QFileInfo(request_.fileName).fileName());
        // A dump's name may take the whole limit of its file system: the dump comes first.
        if (reportFile.errorNumber() == ENAMETOOLONG)
            events_.line(LineKind::Warning, Text::tr("Warning: no dump report is written: the name %1.txt is too "
                                 "long for the file system.")
                            .arg(name));
        else if (reportFile.errorNumber() == ELOOP)
            events_.line(LineKind::Warning, Text::tr("Warning: no dump report is written: %1.txt is a link, which "
                                 "is left as it is.")
                            .arg(name));
        else
            return failOutputFile(reportFile);
    }
    if (!checkCartridgeHealth())
        return false;

    // The hash thread also writes the file, so that the reading thread only reads.
    DumpHashThread hashes(transfer.data(), &output);
    if (!runReadingScript(transfer, DumpRom, &hashes, nullptr, output))
        return false;
    const DumpHasher &hashed = hashes.finish(std::size_t(transfer.size()));
    if (hashes.outputFailed())
        return failOutputFile(output);
    return finishDump(transfer, output, reportFile, hashed);
}

// The header area read twice before the transfer. A cartridge that fails stops the dump unless
// the user set the ROM size by hand: then it is a warning.
bool Operation::checkCartridgeHealth()
{
    if (cancel_.load() != 0)
        return false;
    const HeaderReads reads = read_header_area(session_.routines());
    const bool byHand = request_.romSizeSource == RomSizeSource::User;
    if (!reads.read) {
        if (!byHand)
            return fail(OperationFailure::HeaderCheck, Text::tr("Read ROM error."));
        events_.line(LineKind::Warning, Text::tr("Warning: the header area could not be read; dumping anyway, as "
                             "the ROM size was set by hand."));
    } else if (!reads.health.ok()) {
        for (const QString &line : reads.health.lines)
            events_.line(LineKind::Warning, line);
        events_.line(LineKind::Warning, header_health_instruction());
        if (!byHand)
            return fail(OperationFailure::HeaderCheck, Text::tr("Dump stopped before the transfer: the cartridge failed the "
                                 "health check."));
        events_.line(LineKind::Warning, Text::tr("Warning: dumping anyway, as the ROM size was set by hand."));
    }
    if (!rewind_rom(session_.routines()))
        return fail(OperationFailure::SessionFailed, Text::tr("Initialize device error."));
    return true;
}

// The second read and its repairs; false when the dump must not be written.
bool Operation::readDumpAgain(Transfer &transfer, OutputFile &output)
{
    events_.line(LineKind::Step, Text::tr("Reading the dump a second time to check it..."));
    const SecondRead pass = read_dump_again(session_.routines(), transfer.data(),
                                            uint32_t(transfer.size()), output, events_, cancel_);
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
        return fail(OperationFailure::Unstable, Text::tr("Second read failed: a block did not arrive whole. No file was "
                             "written."));
    case SecondRead::Result::WriteFailed:
        return failOutputFile(output);
    case SecondRead::Result::Unstable: {
        QStringList offsets;
        for (const uint32_t offset : pass.unstableBlocks)
            offsets << hex_address(offset);
        events_.line(LineKind::Warning, header_health_instruction());
        return fail(OperationFailure::Unstable, Text::tr("Unstable dump: no two reads agreed on %n block(s) of %1 bytes at "
                             "%2. No file was written.", nullptr, pass.unstableBlocks.size())
                        .arg(kSecondReadBlock)
                        .arg(offsets.join(QStringLiteral(", "))));
    }
    }
    if (pass.repairedBlocks.isEmpty())
        events_.line(LineKind::Finding, Text::tr("Stable over two reads."));
    else
        events_.line(LineKind::Finding, Text::tr("Stable over two reads after re-reading %n block(s).", nullptr,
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
        events_.line(LineKind::Finding, line.text);

    DumpReport &report = *outcome_.report;
    report.header = rom_header_fields(transfer.data(), size);
    report.crc32 = hex32(final->crc32());
    report.md5 = QString::fromLatin1(final->md5Hex());
    report.sha1 = QString::fromLatin1(final->sha1Hex());
    report.headerChecksum = header_checksum_line(outcome_.verification->header).text;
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
    return placeOutput(output, &reportFile);
}

OutputFile::Replace Operation::outputReplace() const
{
    return request_.defaultName ? OutputFile::Replace::Never : OutputFile::Replace::Allowed;
}

// A name the program chose is taken as it is, never through a link.
OutputFile::Links Operation::outputLinks() const
{
    return request_.defaultName ? OutputFile::Links::Refuse : OutputFile::Links::Follow;
}

// Puts the finished output (and a dump's report) in place, unless Cancel came first; from
// there on it runs to its end, and the outcome says where the file went.
bool Operation::placeOutput(OutputFile &output, OutputFile *reportFile)
{
    if (cancel_.load() != 0)
        return false;
    commitBegun_ = true;
    events_.stage(OperationStage::Committing);
    const auto reportText = [this](const QString &path) {
        outcome_.report->file = path;
        return dump_report_text(*outcome_.report).toUtf8();
    };
    const PlacedOutput placed =
        place_output(output, reportFile, reportText, request_.defaultName, request_.fileName);
    if (!placed.ok)
        return failOutputFile(output);
    outcome_.outputFile = placed.path;
    outcome_.replacedEarlierFile = placed.replacedEarlier;
    if (outcome_.report)
        outcome_.report->file = placed.path;
    if (request_.defaultName && placed.path != request_.fileName)
        events_.line(LineKind::Warning, Text::tr("%1 appeared meanwhile and is kept; the file is written as %2.")
                        .arg(visible_name(QFileInfo(request_.fileName).fileName()),
                             visible_name(placed.path)));
    if (!placed.reportProblem.isEmpty())
        events_.line(LineKind::Warning, Text::tr("Warning: the dump report %1 could not be written: %2.")
                        .arg(visible_name(dump_report_path(placed.path)), placed.reportProblem));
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
    events_.line(outcome_.succeeded() ? LineKind::Finding : LineKind::Failure, report.summary);
}

bool Operation::runSaveWrite(Transfer &transfer)
{
    if (!loadInputFile(transfer) || !backUpSave(transfer))
        return false;
    const bool written = runScript(transfer, WriteSave, true);
    saveWriteBegun_ = transfer.uninterruptible();
    if (!written || !checkWholeBufferMoved(transfer))
        return saveWriteBegun_ ? failStartedSaveWrite() : false;
    // A FlashRAM page that did not program shows only when it is read back.
    const bool verify = request_.verifyAfterWrite || saveKind_ == SaveKind::FlashRam;
    return !verify || verifyWrittenSave(transfer);
}

// The write stopped on its own after its first byte: what the cartridge holds now is unknown.
bool Operation::failStartedSaveWrite()
{
    return fail(OperationFailure::PartWritten, Text::tr("The save write stopped part-way: the cartridge's save may be "
                         "incomplete. The backup %1 holds the save as it was; writing that file "
                         "back (Write RAM, or n64-reader write-save) restores it.")
                    .arg(visible_name(outcome_.backupFile)));
}

// The file, in the form the request names, becomes the cartridge bytes to send. A file of
// another size is refused with the sizes that form takes.
bool Operation::loadInputFile(Transfer &transfer)
{
    events_.line(LineKind::Step, Text::tr("Read file :") + visible_name(request_.fileName));
    const SaveFileInput input = read_save_file(request_.fileName, kLargestSaveFile);
    if (input.status == SaveFileInput::Status::Missing)
        return fail(OperationFailure::InputFile, Text::tr("Open File error."));
    if (input.status != SaveFileInput::Status::Read) {
        events_.line(LineKind::Failure, Text::tr("Open File error."));
        return fail(OperationFailure::InputFile, input.reason);
    }

    const qint64 n = transfer.size();
    SaveConversion save;
    if (saveKind_) {
        save = import_save(*saveKind_, request_.saveFormat, input.bytes);
    } else if (input.bytes.size() == n) {
        save.ok = true;
        save.bytes = input.bytes;
    } else {
        save.error = Text::tr("The file holds %1 bytes; the save memory holds %2 bytes.")
                         .arg(input.bytes.size())
                         .arg(n);
    }
    if (!save.ok || save.bytes.size() != n) {
        events_.line(LineKind::Failure, Text::tr("Read File error."));
        return fail(OperationFailure::InputFile, save.error);
    }
    std::copy(save.bytes.cbegin(), save.bytes.cend(), reinterpret_cast<char *>(transfer.data()));
    events_.line(LineKind::Step, Text::tr("Read ") + QString::number(n) + Text::tr(" Bytes"));
    return true;
}

// Reads the whole save with the script's save_dump into `target`, quietly.
bool Operation::readSave(Transfer &target)
{
    if (!target.allocated())
        return fail(OperationFailure::NoMemory, Text::tr("Can not allocate a buffer of %1 bytes.").arg(request_.saveSize));
    if (!runScript(target, ReadSave, false))
        return false;
    if (target.complete())
        return true;
    events_.line(LineKind::Failure, Text::tr("Incomplete read: %1 of %2 bytes arrived.")
                    .arg(target.position())
                    .arg(target.size()));
    return false;
}

// Nothing reaches the cartridge unless the save it holds is safe in a file first, and the file
// is not that save in the other byte order.
bool Operation::backUpSave(const Transfer &file)
{
    events_.line(LineKind::Step, Text::tr("Backing up the save on the cartridge..."));
    QuietProgress quiet(events_);
    Transfer current(static_cast<std::size_t>(request_.saveSize), quiet, cancel_,
                     session_.routines());
    if (!readSave(current))
        return fail(OperationFailure::Backup, Text::tr("Save backup failed: the save on the cartridge could not be read. "
                             "Nothing was written to the cartridge."));
    if (!checkFileOrder(file, current))
        return false;
    const QString &folder = request_.backupFolder;
    if (folder.isEmpty())
        return fail(OperationFailure::Backup, Text::tr("Save backup failed: there is no folder for it, as the home folder "
                             "is not known (HOME is not an absolute path, and the password "
                             "database names none for this user); set HOME or XDG_DATA_HOME. "
                             "Nothing was written to the cartridge."));
    const QString path = write_save_backup(folder, QDateTime::currentDateTime(),
                                           request_.cartridgeTitle, current.data(),
                                           static_cast<uint32_t>(current.size()));
    if (path.isEmpty())
        return fail(OperationFailure::Backup, Text::tr("Save backup failed: can not write the backup file in %1. "
                             "Nothing was written to the cartridge.")
                        .arg(visible_name(folder)));
    events_.line(LineKind::Step, Text::tr("Save backup written: ") + visible_name(path));
    outcome_.backupFile = path;
    return true;
}

// A file in the cartridge's order or word-swapped that agrees with the save on the cartridge
// far better in the other order is stopped, unless the request stands by its form.
bool Operation::checkFileOrder(const Transfer &file, const Transfer &cartridge)
{
    const std::optional<SaveFileFormat> other = other_byte_order(request_.saveFormat);
    if (request_.saveFormatConfirmed || !other || !saveKind_)
        return true;
    const SaveOrderComparison comparison = compare_save_order(
        file.data(), cartridge.data(), static_cast<std::size_t>(file.size()));
    if (!comparison.otherOrderMatches())
        return true;
    outcome_.orderMismatch = SaveOrderMismatch{*other, comparison};
    const auto percent = [](double share) { return qRound(share * 100); };
    return fail(OperationFailure::ByteOrder, Text::tr("The file matches the save on the cartridge in the other byte order: "
                         "%1% of its bytes agree read %2, %3% read %4. Nothing was written "
                         "to the cartridge.")
                    .arg(percent(comparison.otherOrder))
                    .arg(byte_order_reading(*other))
                    .arg(percent(comparison.asGiven))
                    .arg(byte_order_reading(request_.saveFormat)));
}

bool Operation::verifyWrittenSave(const Transfer &written)
{
    events_.line(LineKind::Step, Text::tr("Reading the save back to verify it..."));
    QuietProgress quiet(events_);
    Transfer readBack(static_cast<std::size_t>(written.size()), quiet, cancel_,
                      session_.routines());
    // The read-back belongs to the write: a Cancel pressed during the write does not skip it.
    readBack.setGuardsSaveWrite(true);
    readBack.beginUninterruptible();
    const QString restore = Text::tr("The backup %1 holds the save as it was; writing that file "
                                     "back (Write RAM, or n64-reader write-save) restores it.")
                                .arg(visible_name(outcome_.backupFile));
    if (!readSave(readBack))
        return fail(OperationFailure::Verify, Text::tr("Verify failed: the save could not be read back.") + QLatin1Char(' ')
                    + restore);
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
        events_.line(LineKind::Finding, Text::tr("Verify OK."));
        return true;
    }
    return fail(OperationFailure::Verify, Text::tr("Verify failed: %1 of %2 bytes differ from the file, the first at "
                         "offset 0x%3.")
                    .arg(differing)
                    .arg(size)
                    .arg(QString::number(first, 16).toUpper())
                + QLatin1Char(' ') + restore);
}
