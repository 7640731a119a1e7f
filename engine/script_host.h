#pragma once

#include <squirrel.h>
#include <cstdint>
#include <vector>

#include "engine/operation_mode.h"

class FamicomThread;

// Runs the operation script for one run of the worker: a fresh virtual machine with the base
// and I/O libraries and the one native of the operation. Returns true when the script loaded
// and its entry function returned without error.
bool run_script(FamicomThread *worker);

// As run_script(), but runs the entry function of `operation` whatever the worker's mode, and
// without the lines that announce it: the worker's own reads of the save around a save write.
bool run_script_entry(FamicomThread *worker, OperationMode operation);

HSQUIRRELVM open_script_vm(FamicomThread *worker);
void register_native(HSQUIRRELVM vm, const SQChar *name, SQFUNCTION native);
bool execute_script(HSQUIRRELVM vm, FamicomThread *worker);
SQRESULT call_script_function(HSQUIRRELVM vm, const SQChar *name, FamicomThread *worker,
                              const std::vector<int32_t> &integers);
void close_script_vm(HSQUIRRELVM vm);
void script_print(HSQUIRRELVM vm, const SQChar *format, ...);
SQRESULT get_worker_arg(HSQUIRRELVM vm, FamicomThread **worker);
