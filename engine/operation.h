#pragma once

#include "engine/operation_context.h"
#include "engine/operation_outcome.h"
#include "engine/operation_request.h"
#include "engine/transfer.h"

class OperationEvents;

// Carries out one cartridge operation on the calling thread: settles what can be settled before
// the reader is touched, opens a reader session (which reserves the reader: only one
// conversation with a reader runs at a time, across processes, and a run that finds it busy
// says so and does nothing), looks at the save memory bus before a save operation (the
// cartridge decides, not the table or a guess), and hands a transfer of the operation's size to
// its flow: DumpFlow, SaveReadFlow or SaveWriteFlow. A reading operation's output takes its
// place only once the run has succeeded: a failed or cancelled run leaves no file and keeps an
// earlier one.
//
// Every message goes to `events` as it happens, with its kind; the outcome says how the run
// ended, with a failure code, and for a dump carries its checks and its report, whose summary
// is the run's last line.
class Operation {
public:
    Operation(const OperationRequest &request, OperationEvents &events,
              const CancelToken &cancel);

    OperationOutcome run();

private:
    bool checkSaveMemory();
    bool checkSaveMemoryBus();
    bool runFlow(Transfer &transfer);
    void reportCancelled();
    void summarizeDump();

    OperationContext context_;
};
