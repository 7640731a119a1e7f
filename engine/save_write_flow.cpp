/*
 * Carries out a save write as a fixed sequence over one operation context. The input file is read
 * and converted into the transfer buffer, and the cartridge's current save is read into a second
 * buffer. That save is checked against the file for byte order and stored as a backup file; only
 * then does the write script run on the first buffer. Whether the write began is taken from the
 * transfer's uninterruptible mark, which the write natives set before their first byte leaves, and
 * this picks between a plain failure and a part-written one. Verification reads the save back into
 * a third buffer and counts the bytes that differ.
 */
#include "engine/save_write_flow.h"

#include <QCoreApplication>
#include <QDateTime>

#include "cartridge/save_file_format.h"
#include "engine/operation_context.h"
#include "engine/operation_events.h"
#include "engine/save_backup.h"
#include "engine/save_file_input.h"
#include "engine/save_order_check.h"
#include "engine/visible_name.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

// How the user puts the save back as it was.
QString restoreHint(const QString &backupFile)
{
    // Built from the outcome's backup path, so it means something only after backUpSave has stored
    // that path; both callers run after it.
    return Text::tr("The backup %1 holds the save as it was; writing that file back (Write RAM, "
                    "or n64-reader write-save) restores it.")
        .arg(visible_name(backupFile));
}

} // namespace

bool SaveWriteFlow::run(Transfer &transfer)
{
    // Loading comes first because backUpSave compares the cartridge's save with the file bytes
    // already in the transfer; any failure here returns before the write script runs.
    if (!loadInputFile(transfer) || !backUpSave(transfer))
        return false;
    const bool written = context_.runScript(transfer, WriteSave, true);
    // The write natives mark the transfer uninterruptible just before their first byte goes out,
    // so this records whether anything reached the cartridge, even when the script then failed.
    context_.setSaveWriteBegun(transfer.uninterruptible());
    // A failed or short write that never began ends as a plain false; one that began is reported
    // as part-written, naming the backup to restore from.
    if (!written || !context_.checkWholeBufferMoved(transfer))
        return context_.saveWriteBegun() ? failStartedSaveWrite() : false;
    // A FlashRAM page that did not program shows only when it is read back.
    const bool verify =
        context_.request().verifyAfterWrite || context_.saveKind() == SaveKind::FlashRam;
    return !verify || verifyWrittenSave(transfer);
}

// The write stopped on its own after its first byte: what the cartridge holds now is unknown.
bool SaveWriteFlow::failStartedSaveWrite()
{
    return context_.fail(OperationFailure::PartWritten,
                         Text::tr("The save write stopped part-way: the cartridge's save may be "
                                  "incomplete.")
                             + QLatin1Char(' ') + restoreHint(context_.outcome().backupFile));
}

// The file, in the form the request names, becomes the cartridge bytes to send. A file of
// another size is refused with the sizes that form takes.
bool SaveWriteFlow::loadInputFile(Transfer &transfer)
{
    const OperationRequest &request = context_.request();
    context_.line(LineKind::Step, Text::tr("Read file :") + visible_name(request.fileName));
    // The file is read with kLargestSaveFile as its ceiling. Missing gets the short message alone,
    // while every other status that is not Read also carries the reader's own reason.
    const SaveFileInput input = read_save_file(request.fileName, kLargestSaveFile);
    if (input.status == SaveFileInput::Status::Missing)
        return context_.fail(OperationFailure::InputFile, Text::tr("Open File error."));
    if (input.status != SaveFileInput::Status::Read) {
        context_.line(LineKind::Failure, Text::tr("Open File error."));
        return context_.fail(OperationFailure::InputFile, input.reason);
    }

    const qint64 n = transfer.size();
    SaveConversion save;
    // With a known save kind, import_save turns the file from the request's format into cartridge
    // bytes. With none, the file must already be the buffer's exact size; a 16384-byte file
    // against a 32768-byte buffer stops with both counts.
    if (const std::optional<SaveKind> kind = context_.saveKind()) {
        save = import_save(*kind, request.saveFormat, input.bytes);
    } else if (input.bytes.size() == n) {
        save.ok = true;
        save.bytes = input.bytes;
    } else {
        save.error = Text::tr("The file holds %1 bytes; the save memory holds %2 bytes.")
                         .arg(input.bytes.size())
                         .arg(n);
    }
    // The size is checked again after conversion, since only a result of exactly n bytes fills the
    // transfer.
    if (!save.ok || save.bytes.size() != n) {
        context_.line(LineKind::Failure, Text::tr("Read File error."));
        return context_.fail(OperationFailure::InputFile, save.error);
    }
    // The bytes overwrite the transfer from its start, and being n bytes long they fill it
    // completely.
    std::copy(save.bytes.cbegin(), save.bytes.cend(), reinterpret_cast<char *>(transfer.data()));
    context_.line(LineKind::Step, Text::tr("Read ") + QString::number(n) + Text::tr(" Bytes"));
    return true;
}

// Reads the whole save with the script's save_dump into `target`, quietly.
bool SaveWriteFlow::readSave(Transfer &target)
{
    if (!target.allocated())
        return context_.fail(OperationFailure::NoMemory,
                             Text::tr("Can not allocate a buffer of %1 bytes.")
                                 .arg(context_.request().saveSize));
    // Runs unannounced, so a backup or verify read adds no start or finish lines.
    if (!context_.runScript(target, ReadSave, false))
        return false;
    // A script that returned without error but delivered fewer bytes than the buffer holds still
    // fails. Only a line is logged here; each caller turns the false into its own failure.
    if (target.complete())
        return true;
    context_.line(LineKind::Failure, Text::tr("Incomplete read: %1 of %2 bytes arrived.")
                                         .arg(target.position())
                                         .arg(target.size()));
    return false;
}

// Nothing reaches the cartridge unless the save it holds is safe in a file first, and the file
// is not that save in the other byte order.
bool SaveWriteFlow::backUpSave(const Transfer &file)
{
    const OperationRequest &request = context_.request();
    context_.line(LineKind::Step, Text::tr("Backing up the save on the cartridge..."));
    QuietProgress quiet(context_.events());
    // A separate buffer, sized from the request, holds the cartridge's current save and leaves the
    // file bytes in file untouched.
    Transfer current = context_.transfer(static_cast<std::size_t>(request.saveSize), quiet);
    if (!readSave(current))
        return context_.fail(OperationFailure::Backup,
                             Text::tr("Save backup failed: the save on the cartridge could not "
                                      "be read. Nothing was written to the cartridge."));
    // The byte-order check runs before the backup is written, so a refused file leaves no backup
    // file behind.
    if (!checkFileOrder(file, current))
        return false;
    const QString &folder = request.backupFolder;
    if (folder.isEmpty())
        return context_.fail(OperationFailure::Backup,
                             Text::tr("Save backup failed: there is no folder for it, as the "
                                      "home folder is not known (HOME is not an absolute path, "
                                      "and the password database names none for this user); "
                                      "set HOME or XDG_DATA_HOME. Nothing was written to the "
                                      "cartridge."));
    // The backup is named from the current time and the cartridge title; an empty path is how
    // write_save_backup reports failure.
    const QString path = write_save_backup(folder, QDateTime::currentDateTime(),
                                           request.cartridgeTitle, current.data(),
                                           static_cast<uint32_t>(current.size()));
    if (path.isEmpty())
        return context_.fail(OperationFailure::Backup,
                             Text::tr("Save backup failed: can not write the backup file in %1. "
                                      "Nothing was written to the cartridge.")
                                 .arg(visible_name(folder)));
    context_.line(LineKind::Step, Text::tr("Save backup written: ") + visible_name(path));
    // Kept for restoreHint, which every later failure message builds from it.
    context_.outcome().backupFile = path;
    return true;
}

// A file in the cartridge's order or word-swapped that agrees with the save on the cartridge
// far better in the other order is stopped, unless the request stands by its form.
bool SaveWriteFlow::checkFileOrder(const Transfer &file, const Transfer &cartridge)
{
    const OperationRequest &request = context_.request();
    const std::optional<SaveFileFormat> other = other_byte_order(request.saveFormat);
    // Skipped when the request confirmed its form, when the format has no other byte order, or
    // when the save kind is unknown.
    if (request.saveFormatConfirmed || !other || !context_.saveKind())
        return true;
    const SaveOrderComparison comparison = compare_save_order(
        file.data(), cartridge.data(), static_cast<std::size_t>(file.size()));
    if (!comparison.otherOrderMatches())
        return true;
    // Only when otherOrderMatches() holds does the write stop; the other format and both shares
    // are kept in the outcome.
    context_.outcome().orderMismatch = SaveOrderMismatch{*other, comparison};
    // Shares are fractions, so 0.973 becomes 97.
    const auto percent = [](double share) { return qRound(share * 100); };
    return context_.fail(OperationFailure::ByteOrder,
                         Text::tr("The file matches the save on the cartridge in the other byte "
                                  "order: %1% of its bytes agree read %2, %3% read %4. Nothing "
                                  "was written to the cartridge.")
                             .arg(percent(comparison.otherOrder))
                             .arg(byte_order_reading(*other))
                             .arg(percent(comparison.asGiven))
                             .arg(byte_order_reading(request.saveFormat)));
}

bool SaveWriteFlow::verifyWrittenSave(const Transfer &written)
{
    context_.line(LineKind::Step, Text::tr("Reading the save back to verify it..."));
    QuietProgress quiet(context_.events());
    // The read-back gets its own buffer of the written size, so the sent bytes in written stay
    // available for the comparison.
    Transfer readBack = context_.transfer(static_cast<std::size_t>(written.size()), quiet);
    // The read-back belongs to the write: a Cancel pressed during the write does not skip it.
    readBack.setGuardsSaveWrite(true);
    readBack.beginUninterruptible();
    // Built before the read so that both failure paths below can append it.
    const QString restore = restoreHint(context_.outcome().backupFile);
    if (!readSave(readBack))
        return context_.fail(OperationFailure::Verify,
                             Text::tr("Verify failed: the save could not be read back.")
                                 + QLatin1Char(' ') + restore);
    const uint8_t *sent = written.data();
    const uint8_t *read = readBack.data();
    const int32_t size = written.size();
    int32_t differing = 0;
    int32_t first = -1;
    // Counts every differing byte but remembers only the first. Differences at 0x10 and 0x40 give
    // differing 2 and first 16, shown as offset 0x10.
    for (int32_t i = 0; i < size; ++i) {
        if (sent[i] == read[i])
            continue;
        if (differing++ == 0)
            first = i;
    }
    if (differing == 0) {
        context_.line(LineKind::Finding, Text::tr("Verify OK."));
        return true;
    }
    return context_.fail(OperationFailure::Verify,
                         Text::tr("Verify failed: %1 of %2 bytes differ from the file, the first "
                                  "at offset 0x%3.")
                                 .arg(differing)
                                 .arg(size)
                                 .arg(QString::number(first, 16).toUpper())
                             + QLatin1Char(' ') + restore);
}
