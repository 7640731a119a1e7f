#include "engine/script_host.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdarg>
#include <cstdio>
#include <sqstdaux.h>
#include <sqstdio.h>

#include "engine/famicom_thread.h"
#include "engine/script_natives.h"

namespace {

constexpr SQInteger kInitialStackSize = 1024;
constexpr int kPrintBufferSize = 1024;

// What each operation registers and calls.
struct ScriptOperation {
    const SQChar *nativeName;
    SQFUNCTION native;
    const SQChar *entryName;
    const char *startText;
    const char *finishText;
};

const ScriptOperation *operation_for(OperationMode mode)
{
    static const ScriptOperation dumpRom{_SC("cpu_read"), cpu_read, _SC("cpu_dump"),
                                         QT_TRANSLATE_NOOP("ScriptHost", "Start dump rom..."),
                                         QT_TRANSLATE_NOOP("ScriptHost", "Dump rom finish.")};
    static const ScriptOperation readSave{_SC("cpu_read"), cpu_read, _SC("save_dump"),
                                          QT_TRANSLATE_NOOP("ScriptHost", "Start dump save..."),
                                          QT_TRANSLATE_NOOP("ScriptHost", "Dump save finish.")};
    static const ScriptOperation writeSave{_SC("cpu_write"), cpu_write, _SC("save_write"),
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

FamicomThread *worker_of(HSQUIRRELVM vm)
{
    return static_cast<FamicomThread *>(sq_getforeignptr(vm));
}

enum class Announce { No, Yes };

bool execute_operation(HSQUIRRELVM vm, FamicomThread *worker, OperationMode mode,
                      Announce announce)
{
    const ScriptOperation *operation = operation_for(mode);
    if (!operation)
        return false;

    const QByteArray path = QFile::encodeName(worker->scriptPath);
    if (SQ_FAILED(sqstd_dofile(vm, path.constData(), SQFalse, SQTrue))) {
        emit worker->log(host_text(QT_TRANSLATE_NOOP("ScriptHost", "dump core script error\n")));
        return false;
    }

    const int32_t size = mode == DumpRom ? worker->romSize : worker->saveSize;
    if (announce == Announce::Yes)
        emit worker->log(host_text(operation->startText));
    const SQRESULT result = call_script_function(vm, operation->entryName, worker, {size, size});
    if (announce == Announce::Yes)
        emit worker->log(host_text(operation->finishText));
    return SQ_SUCCEEDED(result);
}

bool run_operation_script(FamicomThread *worker, OperationMode mode, Announce announce)
{
    const ScriptOperation *operation = operation_for(mode);
    if (!operation) {
        emit worker->log(host_text(QT_TRANSLATE_NOOP("ScriptHost", "Unknow operate!")));
        return false;
    }
    const HSQUIRRELVM vm = open_script_vm(worker);
    register_native(vm, operation->nativeName, operation->native);
    const bool result = execute_operation(vm, worker, mode, announce);
    close_script_vm(vm);
    return result;
}

} // namespace

bool run_script(FamicomThread *worker)
{
    return run_operation_script(worker, worker->mode, Announce::Yes);
}

bool run_script_entry(FamicomThread *worker, OperationMode operation)
{
    return run_operation_script(worker, operation, Announce::No);
}

HSQUIRRELVM open_script_vm(FamicomThread *worker)
{
    const HSQUIRRELVM vm = sq_open(kInitialStackSize);
    sq_setforeignptr(vm, worker);
    sq_setprintfunc(vm, script_print, script_print);
    sq_pushroottable(vm);
    sqstd_seterrorhandlers(vm);
    sqstd_register_iolib(vm);
    return vm;
}

void register_native(HSQUIRRELVM vm, const SQChar *name, SQFUNCTION native)
{
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    sq_newclosure(vm, native, 0);
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
}

bool execute_script(HSQUIRRELVM vm, FamicomThread *worker)
{
    return execute_operation(vm, worker, worker->mode, Announce::Yes);
}

SQRESULT call_script_function(HSQUIRRELVM vm, const SQChar *name, FamicomThread *worker,
                              const std::vector<int32_t> &integers)
{
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    SQRESULT result = sq_get(vm, -2);
    if (SQ_SUCCEEDED(result)) {
        sq_pushroottable(vm);
        sq_pushuserpointer(vm, worker);
        for (const int32_t value : integers)
            sq_pushinteger(vm, value);
        result = sq_call(vm, static_cast<SQInteger>(integers.size()) + 2, SQFalse, SQTrue);
    }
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
    if (FamicomThread *worker = worker_of(vm))
        emit worker->log(QString::fromUtf8(text));
}

SQRESULT get_worker_arg(HSQUIRRELVM vm, FamicomThread **worker)
{
    SQUserPointer handle = nullptr;
    if (sq_gettype(vm, 2) != OT_USERPOINTER || SQ_FAILED(sq_getuserpointer(vm, 2, &handle))
        || handle != sq_getforeignptr(vm))
        return sq_throwerror(vm, _SC("1st argument must be d (userpointer)"));
    *worker = static_cast<FamicomThread *>(handle);
    return SQ_OK;
}
