#pragma once

#include <QString>
#include <squirrel.h>
#include <cstdint>
#include <optional>
#include <vector>

#include "cartridge/save_file_format.h"
#include "engine/operation_mode.h"

class Transfer;

// One run of the operation script: which script, which operation's entry function, and
// whether the start and finish lines are logged (the operation's own reads around a save write
// run quietly).
// A save operation names the save memory's kind, which picks the entry function (see
// entry_function()).
struct ScriptCall {
    QString scriptPath;
    OperationMode mode = DumpRom;
    bool announce = true;
    std::optional<SaveKind> saveKind;
};

// The entry function a run calls: cpu_dump for a dump; save_dump / save_write for 32 KiB SRAM
// and a save of no known kind; save_dump_flash / save_write_flash for FlashRAM;
// save_dump_banked / save_write_banked for the 96 KiB banked SRAM. Null for an unknown mode.
const SQChar *entry_function(OperationMode mode, std::optional<SaveKind> saveKind);

// Runs the operation script on `transfer`: a fresh virtual machine with the base and I/O
// libraries and the natives of the operation, the script loaded, the entry function called
// with the handle `d` (the transfer) and the buffer size twice. Returns true when the script
// loaded and its entry function returned without error. Everything the script prints reaches
// the transfer's events as log lines.
bool run_script(const ScriptCall &call, Transfer &transfer);

// "Dump rom finish.": the line that closes a dump once all of it was read. run_script() leaves
// it to the dump, which may read the cartridge a second time after the script.
QString dump_finish_line();

// The root table of `vm` holds a function `name` (a script's own or a native).
bool script_has_function(HSQUIRRELVM vm, const SQChar *name);

HSQUIRRELVM open_script_vm(Transfer &transfer);
void register_native(HSQUIRRELVM vm, const SQChar *name, SQFUNCTION native);
bool execute_script(HSQUIRRELVM vm, const ScriptCall &call, Transfer &transfer);
SQRESULT call_script_function(HSQUIRRELVM vm, const SQChar *name, Transfer &transfer,
                              const std::vector<int32_t> &integers);
void close_script_vm(HSQUIRRELVM vm);
void script_print(HSQUIRRELVM vm, const SQChar *format, ...);
// The transfer behind the handle at stack position 2; raises an error for anything else.
SQRESULT get_transfer_arg(HSQUIRRELVM vm, Transfer **transfer);
