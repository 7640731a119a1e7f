/*
 * Drives one operation from start to outcome. run() begins a dump's report, checks the save
 * request before the reader is opened, opens the session, checks the save memory against the bus,
 * allocates a transfer of the request's buffer size, and dispatches to the mode's flow. Any
 * failing step records its failure in the context and skips the rest. Afterwards run() turns an
 * unsuccessful run into a cancellation when Cancel was pressed and nothing irreversible had begun,
 * and gives a dump its final summary line.
 */
#include "engine/operation.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "cartridge/save_type.h"
#include "engine/dump_flow.h"
#include "engine/dump_report.h"
#include "engine/operation_events.h"
#include "engine/save_memory_check.h"
#include "engine/save_memory_look.h"
#include "engine/save_read_flow.h"
#include "engine/save_write_flow.h"

namespace {

// The worker's messages keep the translation context they were written in.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

} // namespace

Operation::Operation(const OperationRequest &request, OperationEvents &events,
                     const CancelToken &cancel)
    : context_(request, events, cancel)
{
}

OperationOutcome Operation::run()
{
    const OperationRequest &request = context_.request();
    OperationOutcome &outcome = context_.outcome();
    if (request.mode == DumpRom)
        outcome.report = begin_dump_report(request);
    // The short-circuit order matters: a save the file format cannot hold fails without touching
    // the reader, and the bus is looked at only through an open session.
    if (checkSaveMemory() && context_.openSession() && checkSaveMemoryBus()) {
        const int32_t size = request.bufferSize();
        Transfer transfer =
            context_.transfer(static_cast<std::size_t>(std::max(size, 0)), context_.events());
        // A requested size of zero or less still builds an empty transfer, but it is reported as
        // an allocation failure that quotes the size as requested.
        if (size <= 0 || !transfer.allocated()) {
            context_.fail(OperationFailure::NoMemory,
                          Text::tr("Can not allocate a buffer of %1 bytes.").arg(size));
        } else {
            const bool ok = runFlow(transfer);
            // The bytes moved are recorded even when the flow failed, so a partial run reports how
            // far it got.
            outcome.transferred = transfer.position();
            if (ok)
                outcome.result = OperationOutcome::Result::Succeeded;
        }
    }
    // A save write that had begun ran to its end whatever Cancel said, and so did a file being
    // put in place; their outcome stands.
    outcome.saveWriteBegun = context_.saveWriteBegun();
    // Cancel overrides a failure only while nothing irreversible has started; once a save write or
    // the commit of the output has begun, the run's own result and reason stand.
    if (!outcome.succeeded() && context_.cancelPressed() && !context_.saveWriteBegun()
        && !context_.commitBegun())
        reportCancelled();
    if (outcome.report)
        summarizeDump();
    return outcome;
}

bool Operation::runFlow(Transfer &transfer)
{
    switch (context_.request().mode) {
    case DumpRom:
        return DumpFlow(context_).run(transfer);
    case ReadSave:
        return SaveReadFlow(context_).run(transfer);
    case WriteSave:
        return SaveWriteFlow(context_).run(transfer);
    }
    // Reached only for a mode outside the three cases.
    return false;
}

// The save memory must be one the reader reaches, and the file format must have a place for it;
// both are settled before the reader is touched.
bool Operation::checkSaveMemory()
{
    const OperationRequest &request = context_.request();
    if (request.mode == DumpRom)
        return true;
    // The kind is stored in the context even when empty, because the script later receives it.
    const std::optional<SaveKind> kind = save_kind(request.saveType, request.saveSize);
    context_.setSaveKind(kind);
    if (request.saveType == Eep)
        return context_.fail(OperationFailure::SaveMemory,
                             Text::tr("EEPROM saves are on the cartridge's serial line, which "
                                      "this reader cannot reach."));
    if (request.saveType == FlashRam && !kind)
        return context_.fail(OperationFailure::SaveMemory,
                             Text::tr("A FlashRAM save is %1 bytes, not %2.")
                                 .arg(save_kind_size(SaveKind::FlashRam))
                                 .arg(request.saveSize));
    const SaveFileFormat format = request.saveFormat;
    // Native order keeps the bytes as the cartridge holds them, so any size passes this check.
    if (format == SaveFileFormat::Native)
        return true;
    if (!kind)
        return context_.fail(OperationFailure::SaveMemory,
                             Text::tr("A save of %1 bytes is no save memory that other programs "
                                      "know; it can only be kept in the cartridge's order.")
                                 .arg(request.saveSize));
    if (!format_holds_kind(format, *kind))
        return context_.fail(OperationFailure::SaveMemory,
                             Text::tr("A %1 save has no place in a %2 file.")
                                 .arg(save_kind_name(*kind), save_file_format_caption(format)));
    return true;
}

// The save memory the request names must not be one the bus rules out.
bool Operation::checkSaveMemoryBus()
{
    const OperationRequest &request = context_.request();
    if (request.mode == DumpRom)
        return true;
    const QString refusal =
        save_memory_refusal(look_at_save_memory(context_.routines()), request.saveType,
                            request.saveSize, request.saveTypeSource);
    // An empty refusal means the bus permits the requested memory.
    return refusal.isEmpty() || context_.fail(OperationFailure::SaveBus, refusal);
}

void Operation::reportCancelled()
{
    const OperationRequest &request = context_.request();
    QString line;
    switch (request.mode) {
    case DumpRom:
        // The wording depends on whether a file of the requested name exists at this point.
        line = QFileInfo::exists(request.fileName)
            ? Text::tr("Dump cancelled: no file was written; the earlier file of that name is "
                       "kept.")
            : Text::tr("Dump cancelled: no file was written.");
        break;
    case ReadSave:
        line = QFileInfo::exists(request.fileName)
            ? Text::tr("Save read cancelled: no file was written; the earlier file of that name "
                       "is kept.")
            : Text::tr("Save read cancelled: no file was written.");
        break;
    case WriteSave:
        line = Text::tr("Save write cancelled before anything was written to the cartridge.");
        break;
    }
    context_.line(LineKind::Cancelled, line);
    OperationOutcome &outcome = context_.outcome();
    outcome.result = OperationOutcome::Result::Cancelled;
    // The failure code is cleared, so a cancelled run carries no failure code, only the
    // cancellation line as its reason.
    outcome.failure = OperationFailure::None;
    outcome.reason = line;
}

// The last line of every dump: verified, complete but not verified, or failed. A cancelled
// dump's last line says so already.
void Operation::summarizeDump()
{
    const OperationOutcome &outcome = context_.outcome();
    DumpReport &report = *context_.outcome().report;
    if (outcome.succeeded()) {
        context_.line(LineKind::Finding, report.summary);
        return;
    }
    // A cancelled dump's report receives the cancellation reason but no second line, because
    // reportCancelled() already printed one.
    const bool cancelled = outcome.result == OperationOutcome::Result::Cancelled;
    end_failed_dump_report(report, outcome.reason, cancelled, context_.seconds());
    if (!cancelled)
        context_.line(LineKind::Failure, report.summary);
}
