#include "engine/script_natives.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "engine/script_host.h"
#include "engine/transfer.h"

namespace {

// One cpu_read moves at most this much; a larger request is cut to it.
constexpr SQInteger kMaxReadLength = 0xC00000;

struct NativeArgs {
    Transfer *transfer = nullptr;
    uint32_t address = 0;
    SQInteger length = 0;
};

// Checks the stack (1 this, 2 handle, 3 address, 4 length) and reads the arguments. On
// failure the error is already raised and the returned value is what the native returns.
SQRESULT read_args(HSQUIRRELVM vm, SQInteger maxLength, NativeArgs &args)
{
    // A Cancel press stops the script at its next transfer, before anything moves.
    const auto *owner = static_cast<const Transfer *>(sq_getforeignptr(vm));
    if (owner && owner->cancelRequested())
        return sq_throwerror(vm, _SC("Operation cancelled."));

    if (sq_gettop(vm) < 4)
        return sq_throwerror(vm, _SC("argument number error"));
    SQInteger address = 0;
    if (sq_gettype(vm, 3) != OT_INTEGER)
        return sq_throwerror(vm, _SC("argument type error"));
    sq_getinteger(vm, 3, &address);
    if (sq_gettype(vm, 4) != OT_INTEGER)
        return sq_throwerror(vm, _SC("argument type error"));
    sq_getinteger(vm, 4, &args.length);
    if (args.length > maxLength)
        args.length = maxLength;
    const SQRESULT handle = get_transfer_arg(vm, &args.transfer);
    if (SQ_FAILED(handle))
        return handle;
    args.address = static_cast<uint32_t>(address);

    // The transfer must stay inside the operation buffer.
    if (args.length < 0)
        return sq_throwerror(vm, _SC("length must not be negative"));
    const Transfer &transfer = *args.transfer;
    const SQInteger room = transfer.remaining();
    if (args.length > room) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "length %lld passes the end of the buffer (%lld of %zu bytes left)",
                      static_cast<long long>(args.length), static_cast<long long>(room),
                      static_cast<std::size_t>(transfer.size()));
        return sq_throwerror(vm, text);
    }
    return SQ_OK;
}

} // namespace

SQInteger cpu_read(HSQUIRRELVM vm)
{
    NativeArgs args;
    const SQRESULT checked = read_args(vm, kMaxReadLength, args);
    if (SQ_FAILED(checked))
        return checked;
    Transfer &transfer = *args.transfer;
    const auto read = transfer.routines().read;
    if (!read)
        return sq_throwerror(vm, _SC("no cartridge session"));

    const uint32_t delivered = read(args.address, transfer.data() + transfer.position(),
                                    static_cast<uint32_t>(args.length));
    // A device that claims more than was asked for must not move the position past it.
    // Bytes below the position are final from here on: nothing rewrites them.
    if (!transfer.advance(static_cast<int32_t>(std::min<SQInteger>(delivered, args.length))))
        return sq_throwerror(vm, _SC("can not write the output file"));
    return 0;
}

SQInteger cpu_write(HSQUIRRELVM vm)
{
    NativeArgs args;
    const SQRESULT checked = read_args(vm, std::numeric_limits<SQInteger>::max(), args);
    if (SQ_FAILED(checked))
        return checked;
    Transfer &transfer = *args.transfer;
    const auto writeSave = transfer.routines().write_save;
    if (!writeSave)
        return sq_throwerror(vm, _SC("no cartridge session"));

    const int32_t length = static_cast<int32_t>(args.length);
    const uint32_t written = writeSave(args.address, transfer.data() + transfer.position(),
                                       length);
    // A save write that never reached the reader must not end as a success.
    if (length > 0 && written == 0)
        return sq_throwerror(vm, _SC("write to the cartridge failed"));
    transfer.advance(length);
    return 0;
}
