#pragma once

#include "engine/operation_outcome.h"
#include "engine/operation_request.h"
#include "device/reader_lock.h"
#include "engine/transfer.h"

class OperationEvents;

// Carries out one cartridge operation on the calling thread: finds the reader, opens a
// session, runs the operation script on a transfer of the operation's size and, for the reading
// operations, streams the data into the output file, which takes its place only once the run
// has succeeded (a failed or cancelled run leaves no file and keeps an earlier one).
//
// A dump is hashed while it arrives and checked afterwards (hashes, header check values, known
// good dumps); a failed check is a warning and leaves the result as it is. A save write first
// keeps the save on the cartridge in a backup file and writes nothing when it cannot; with
// verifyAfterWrite it reads the save back and fails when it differs.
//
// Only one conversation with a reader runs at a time, across processes: a run that finds the
// reader busy says so and does nothing.
//
// Every message goes to `events` as it happens; the outcome says how the run ended.
class Operation {
public:
    Operation(const OperationRequest &request, OperationEvents &events,
              const CancelToken &cancel);

    OperationOutcome run();

private:
    bool openSession();
    bool runReading(Transfer &transfer);
    bool runDump(Transfer &transfer, OutputFile &output);
    bool runSaveWrite(Transfer &transfer);
    bool loadInputFile(Transfer &transfer);
    bool backUpSave();
    bool verifyWrittenSave(const Transfer &written);
    bool readSave(Transfer &target);
    bool runScript(Transfer &transfer, OperationMode mode, bool announce);
    bool checkWholeBufferMoved(const Transfer &transfer);
    bool failOutputFile(const OutputFile &output);
    bool fail(const QString &line, int systemError = 0);
    void reportCancelled();

    const OperationRequest &request_;
    OperationEvents &events_;
    const CancelToken &cancel_;
    OperationOutcome outcome_;
    // Held from the reader's discovery to the end of the run.
    ReaderLock lock_;
};
