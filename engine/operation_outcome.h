#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "cartridge/dump_verification.h"
#include "engine/dump_report.h"
#include "engine/save_order_check.h"

// Why an operation failed, for the front ends to act on; the outcome's reason says it to the
// user.
enum class OperationFailure {
    None,           // it succeeded, or was cancelled
    NoReader,       // no reader was found
    Busy,           // another conversation holds the reader
    LockFailed,     // the reader could not be reserved
    SessionFailed,  // the session command could not be written
    NoMemory,       // the buffer could not be allocated
    SaveMemory,     // a save memory the reader cannot reach, or a form without a place for it
    SaveBus,        // the look at the save memory bus contradicts the save memory asked for
    InputFile,      // the save file could not be read, or does not fit the save memory
    OutputFile,     // the output file (or a dump's report, or its RetroArch file) failed
    HeaderCheck,    // the header area could not be read, or failed the health check
    Script,         // the operation script failed
    Incomplete,     // fewer bytes moved than the buffer holds
    Unstable,       // the second read could not read a block, or no two reads agreed on one
    ByteOrder,      // the save file matches the cartridge's save only in the other byte order
    Backup,         // the save on the cartridge could not be kept in a backup first
    Verify,         // the save read back could not be read, or differs from the file
    PartWritten,    // a save write that had begun stopped part-way
};

// How an operation ended.
struct OperationOutcome {
    enum class Result {
        Succeeded,
        Failed,
        Cancelled,   // the user stopped it; nothing was written
    };
    Result result = Result::Failed;
    // Failed: why, as a code.
    OperationFailure failure = OperationFailure::None;
    // Failed or Cancelled: what went wrong, one line (the operation has logged it already).
    QString reason;
    // The system's error number behind the failure, when there was one.
    int systemError = 0;
    // Bytes moved between the cartridge and the buffer.
    int32_t transferred = 0;
    // DumpRom / ReadSave: the file written, once it is in place (a default name may have moved
    // on to another copy); empty when none was.
    QString outputFile;
    // The file written took the place of an earlier file of that name.
    bool replacedEarlierFile = false;
    // WriteSave that got as far as its backup: the file holding the save as it was before.
    QString backupFile;
    // WriteSave: its first change (sector erase, page program, SRAM write) went to the reader.
    bool saveWriteBegun = false;
    // WriteSave stopped before writing: the file matches the cartridge's save only in the
    // other byte order. A front end may ask and run the write again with the form chosen.
    std::optional<SaveOrderMismatch> orderMismatch;
    // DumpRom that reached its file: the checks of the dump.
    std::optional<DumpVerification> verification;
    // DumpRom: the dump's report, also when it failed (then without hashes).
    std::optional<DumpReport> report;

    bool succeeded() const { return result == Result::Succeeded; }
    // The worker's result code: 1 for success, 0 otherwise.
    int errorCode() const { return succeeded() ? 1 : 0; }
};
