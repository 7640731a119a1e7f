/*
 * Hosts the Squirrel runtime for one operation. Each run opens a fresh virtual machine whose
 * foreign pointer is the transfer and registers only the natives listed for the operation's mode.
 * It then loads the script file, calls the entry function chosen from the mode and save kind, and
 * closes the machine. The print callbacks and the natives find the transfer through that foreign
 * pointer, and a script's handle is accepted only when it is that same pointer. Start and finish
 * lines come from per-mode texts translated in the ScriptHost context.
 */
#include "engine/script_host.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdarg>
#include <cstdio>
#include <sqstdaux.h>
#include <sqstdio.h>

#include "engine/operation_events.h"
#include "engine/script_natives.h"
#include "engine/transfer.h"
#include "engine/visible_name.h"

namespace {

constexpr SQInteger kInitialStackSize = 1024;
constexpr int kPrintBufferSize = 1024;

struct Native {
    const SQChar *name;
    SQFUNCTION function;
};

// What each operation registers, and the lines around its entry call.
struct ScriptOperation {
    std::vector<Native> natives;
    const char *startText;
    const char *finishText;
};

// The tables are function-local statics built once. A dump gets only the two read natives; a save
// read adds the bus natives, the clock and sleep; a save write swaps the reads for cpu_write and
// save_commands. A mode outside the switch yields null.
const ScriptOperation *operation_for(OperationMode mode)
{
    static const Native read{_SC("cpu_read"), cpu_read};
    static const Native range{_SC("read_range"), read_range};
    static const Native write{_SC("cpu_write"), cpu_write};
    static const Native setAddress{_SC("set_address"), bus_set_address};
    static const Native writeWord{_SC("write_word"), bus_write_word};
    static const Native readBytes{_SC("read_bytes"), bus_read_bytes};
    static const Native busCommands{_SC("bus_commands"), bus_commands};
    static const Native saveCommands{_SC("save_commands"), save_commands};
    static const Native clock{_SC("clock_ms"), clock_ms};
    static const Native sleep{_SC("sleep_ms"), sleep_ms};
    // QT_TRANSLATE_NOOP only marks the text for extraction; host_text translates it when the line
    // is logged.
    static const ScriptOperation dumpRom{{read, range},
                                         QT_TRANSLATE_NOOP("ScriptHost", "Start dump rom..."),
                                         QT_TRANSLATE_NOOP("ScriptHost", "Dump rom finish.")};
    static const ScriptOperation readSave{{read, range, setAddress, writeWord, readBytes,
                                           busCommands, clock, sleep},
                                          QT_TRANSLATE_NOOP("ScriptHost", "Start dump save..."),
                                          QT_TRANSLATE_NOOP("ScriptHost", "Dump save finish.")};
    static const ScriptOperation writeSave{{write, setAddress, writeWord, readBytes, busCommands,
                                            saveCommands, clock, sleep},
                                           QT_TRANSLATE_NOOP("ScriptHost", "Start write save..."),
                                           QT_TRANSLATE_NOOP("ScriptHost", "Write save finish.")};
    switch (mode) {
    case DumpRom:
        return &dumpRom;
    case ReadSave:
        return &readSave;
    case WriteSave:
        return &writeSave;
    }
    return nullptr;
}

QString host_text(const char *source)
{
    return QCoreApplication::translate("ScriptHost", source);
}

Transfer *transfer_of(HSQUIRRELVM vm)
{
    return static_cast<Transfer *>(sq_getforeignptr(vm));
}

// The runtime's error report. A run the user cancelled is no script error: the operation says
// in one line what was cancelled, and the report of the unwinding script is left out.
void script_error_print(HSQUIRRELVM vm, const SQChar *format, ...)
{
    // Without a transfer there are no events to log to, so the report is dropped.
    Transfer *const transfer = transfer_of(vm);
    if (!transfer || transfer->cancelRequested())
        return;
    char text[kPrintBufferSize] = {};
    va_list args;
    va_start(args, format);
    // The fixed buffer cuts a longer message to kPrintBufferSize - 1 bytes, and the result stays
    // terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    transfer->events().line(LineKind::Script, QString::fromUtf8(text));
}

} // namespace

bool script_has_function(HSQUIRRELVM vm, const SQChar *name)
{
    // The saved top is restored afterwards, so the lookup leaves nothing on the stack whether or
    // not the name exists.
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    // Only a script closure or a native closure counts; a root slot of that name holding another
    // type does not.
    const bool found = SQ_SUCCEEDED(sq_get(vm, -2))
        && (sq_gettype(vm, -1) == OT_CLOSURE || sq_gettype(vm, -1) == OT_NATIVECLOSURE);
    sq_settop(vm, top);
    return found;
}

const SQChar *entry_function(OperationMode mode, std::optional<SaveKind> saveKind)
{
    const bool write = mode == WriteSave;
    switch (mode) {
    case DumpRom:
        return _SC("cpu_dump");
    case ReadSave:
    case WriteSave:
        // FlashRAM and the banked 96 KiB SRAM have entries of their own; any other kind, or none,
        // uses the plain pair.
        if (saveKind == SaveKind::FlashRam)
            return write ? _SC("save_write_flash") : _SC("save_dump_flash");
        if (saveKind == SaveKind::Sram96K)
            return write ? _SC("save_write_banked") : _SC("save_dump_banked");
        return write ? _SC("save_write") : _SC("save_dump");
    }
    return nullptr;
}

bool run_script(const ScriptCall &call, Transfer &transfer)
{
    const ScriptOperation *operation = operation_for(call.mode);
    if (!operation) {
        transfer.events().line(LineKind::Failure,
                               host_text(QT_TRANSLATE_NOOP("ScriptHost", "Unknow operate!")));
        return false;
    }
    transfer.setGuardsSaveWrite(call.mode == WriteSave);
    const HSQUIRRELVM vm = open_script_vm(transfer);
    for (const Native &native : operation->natives)
        register_native(vm, native.name, native.function);
    // The machine is closed after every run, so no script state survives from one operation to the
    // next.
    const bool result = execute_script(vm, call, transfer);
    close_script_vm(vm);
    return result;
}

HSQUIRRELVM open_script_vm(Transfer &transfer)
{
    const HSQUIRRELVM vm = sq_open(kInitialStackSize);
    // Printing, cancel checks and handle checks all read the transfer back from this pointer.
    sq_setforeignptr(vm, &transfer);
    sq_setprintfunc(vm, script_print, script_error_print);
    // The root table stays pushed for the machine's lifetime; close_script_vm pops it before
    // closing.
    sq_pushroottable(vm);
    sqstd_seterrorhandlers(vm);
    sqstd_register_iolib(vm);
    return vm;
}

void register_native(HSQUIRRELVM vm, const SQChar *name, SQFUNCTION native)
{
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    // The closure has no free variables and is added to the root table as a normal slot; the final
    // pop removes the root table pushed for it.
    sq_newclosure(vm, native, 0);
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
}

bool execute_script(HSQUIRRELVM vm, const ScriptCall &call, Transfer &transfer)
{
    const ScriptOperation *operation = operation_for(call.mode);
    const SQChar *entry = entry_function(call.mode, call.saveKind);
    if (!operation || !entry)
        return false;

    const QByteArray path = QFile::encodeName(call.scriptPath);
    // Runs the file's top level, which defines the entry function. The runtime prints a load error
    // itself, and the failure line follows it.
    if (SQ_FAILED(sqstd_dofile(vm, path.constData(), SQFalse, SQTrue))) {
        transfer.events().line(
            LineKind::Failure,
            host_text(QT_TRANSLATE_NOOP("ScriptHost", "dump core script error\n")));
        return false;
    }

    // Checked before any start line, so a script lacking the entry for this mode or save kind
    // fails with its own message instead of a runtime error.
    if (!script_has_function(vm, entry)) {
        transfer.events().line(
            LineKind::Failure,
            host_text(QT_TRANSLATE_NOOP("ScriptHost",
                                        "The script %1 has no function %2(), which this "
                                        "operation calls."))
                .arg(visible_name(call.scriptPath), QString::fromUtf8(entry)));
        return false;
    }

    const int32_t size = transfer.size();
    if (call.announce)
        transfer.events().line(LineKind::Step, host_text(operation->startText));
    // The handle is followed by the buffer size twice; for a 32768-byte save the call is
    // save_dump(d, 32768, 32768).
    const SQRESULT result = call_script_function(vm, entry, transfer, {size, size});
    // The finish line promises a whole transfer. A dump's comes from its flow, once the whole
    // job is read, the second read included.
    const bool ran = SQ_SUCCEEDED(result);
    if (call.announce && ran && transfer.complete() && call.mode != DumpRom)
        transfer.events().line(LineKind::Step, host_text(operation->finishText));
    return ran;
}

QString dump_finish_line()
{
    // DumpRom is in operation_for's switch, so this lookup is never null.
    return host_text(operation_for(DumpRom)->finishText);
}

SQRESULT call_script_function(HSQUIRRELVM vm, const SQChar *name, Transfer &transfer,
                              const std::vector<int32_t> &integers)
{
    // The arguments are the root table as this, the transfer as a user pointer and then the
    // integers, giving a parameter count of integers.size() + 2. No return value is kept, and
    // errors are raised to the handler.
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    SQRESULT result = sq_get(vm, -2);
    if (SQ_SUCCEEDED(result)) {
        sq_pushroottable(vm);
        sq_pushuserpointer(vm, &transfer);
        for (const int32_t value : integers)
            sq_pushinteger(vm, value);
        result = sq_call(vm, static_cast<SQInteger>(integers.size()) + 2, SQFalse, SQTrue);
    }
    // Restoring the saved top clears the function and the root table on success and on failure
    // alike.
    sq_settop(vm, top);
    return result;
}

void close_script_vm(HSQUIRRELVM vm)
{
    sq_pop(vm, 1);
    sq_close(vm);
}

void script_print(HSQUIRRELVM vm, const SQChar *format, ...)
{
    char text[kPrintBufferSize] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (Transfer *transfer = transfer_of(vm))
        transfer->events().line(LineKind::Script, QString::fromUtf8(text));
}

SQRESULT get_transfer_arg(HSQUIRRELVM vm, Transfer **transfer)
{
    SQUserPointer handle = nullptr;
    // Only the handle this machine was opened with is accepted; any other user pointer, or a value
    // of another type, raises the error.
    if (sq_gettype(vm, 2) != OT_USERPOINTER || SQ_FAILED(sq_getuserpointer(vm, 2, &handle))
        || handle != sq_getforeignptr(vm))
        return sq_throwerror(vm, _SC("1st argument must be d (userpointer)"));
    *transfer = static_cast<Transfer *>(handle);
    return SQ_OK;
}
