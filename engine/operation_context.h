#pragma once

#include <QElapsedTimer>
#include <QString>
#include <optional>

#include "cartridge/save_file_format.h"
#include "engine/line_kind.h"
#include "engine/operation_outcome.h"
#include "engine/operation_request.h"
#include "engine/output_file.h"
#include "engine/reader_session.h"
#include "engine/transfer.h"

class DumpHashThread;
class OperationEvents;

// What the flows of one operation share: the request, where the run reports, the user's Cancel,
// the reader session and the outcome being built, with the steps every flow takes the same way
// (failing with a reason, running the script, putting the output in place).
class OperationContext {
public:
    OperationContext(const OperationRequest &request, OperationEvents &events,
                     const CancelToken &cancel);

    const OperationRequest &request() const { return request_; }
    OperationEvents &events() const { return events_; }
    const CancelToken &cancelToken() const { return cancel_; }
    bool cancelPressed() const { return cancel_.load() != 0; }
    OperationOutcome &outcome() { return outcome_; }
    const OperationOutcome &outcome() const { return outcome_; }
    // Seconds since the run began.
    double seconds() const { return clock_.elapsed() / 1000.0; }

    // Finds and reserves the reader and opens its session; false (and said why) when it cannot.
    bool openSession();
    const ReaderSession &session() const { return session_; }
    const CartIoRoutines &routines() const { return session_.routines(); }
    // A transfer of `size` bytes in the session, reporting to `events`.
    Transfer transfer(std::size_t size, OperationEvents &events) const;

    // ReadSave / WriteSave: the save memory's kind; none for a size no kind has (such a save
    // moves as it is, in the cartridge's order).
    std::optional<SaveKind> saveKind() const { return saveKind_; }
    void setSaveKind(std::optional<SaveKind> kind) { saveKind_ = kind; }
    // WriteSave: the first byte has gone to the cartridge; from there the write runs to its end.
    bool saveWriteBegun() const { return saveWriteBegun_; }
    void setSaveWriteBegun(bool begun) { saveWriteBegun_ = begun; }
    // DumpRom / ReadSave: the output is being put in place; it runs to its end.
    bool commitBegun() const { return commitBegun_; }

    void line(LineKind kind, const QString &text) const;
    // Says `line` as the reason of the failure; always false.
    bool fail(OperationFailure failure, const QString &line, int systemError = 0);
    // The message the worker has always given for the output file, and the system's reason.
    bool failOutputFile(const OutputFile &output);

    // Runs the operation script's entry function for `mode` on `transfer`.
    bool runScript(Transfer &transfer, OperationMode mode, bool announce);
    // Runs a reading script with what arrives streamed to `hashes` and straight to `direct`.
    // True when the whole buffer moved; a failed write of `output` is said as such.
    bool readWithScript(Transfer &transfer, OperationMode mode, DumpHashThread *hashes,
                        OutputFile *direct, const OutputFile &output);
    // A script that stopped short, or a device that delivered less, must not pass for a whole
    // transfer.
    bool checkWholeBufferMoved(const Transfer &transfer);

    // Opens the output file of a reading operation as the request's name asks.
    bool openOutput(OutputFile &output);
    OutputFile::Replace outputReplace() const;
    // Puts the finished output (and a dump's report) in place, unless Cancel came first; from
    // there on it runs to its end, and the outcome says where the file went.
    bool placeOutput(OutputFile &output, OutputFile *reportFile);

private:
    OutputFile::Links outputLinks() const;

    const OperationRequest &request_;
    OperationEvents &events_;
    const CancelToken &cancel_;
    OperationOutcome outcome_;
    // The reader, reserved from its discovery to the end of the run.
    ReaderSession session_;
    std::optional<SaveKind> saveKind_;
    bool saveWriteBegun_ = false;
    bool commitBegun_ = false;
    QElapsedTimer clock_;
};
