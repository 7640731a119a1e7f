#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "cartridge/dump_verification.h"
#include "engine/dump_report.h"
#include "engine/save_order_check.h"

// How an operation ended.
struct OperationOutcome {
    enum class Result {
        Succeeded,
        Failed,
        Cancelled,   // the user stopped it; nothing was written
    };
    Result result = Result::Failed;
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
