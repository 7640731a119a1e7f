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
    SQInteger rawAddress = 0; // as the script gave it
    SQInteger length = 0;
};

// A Cancel press stops the script at its next transfer, before anything moves; a save write
// past its first byte carries on.
SQRESULT check_cancel(HSQUIRRELVM vm)
{
    auto *owner = static_cast<Transfer *>(sq_getforeignptr(vm));
    if (!owner)
        return SQ_OK;
    if (owner->cancelRequested())
        return sq_throwerror(vm, _SC("Operation cancelled."));
    owner->noteCancelWhileUninterruptible();
    return SQ_OK;
}

// Reads the integers at stack positions 3 .. 2 + count, after checking there are enough.
SQRESULT read_integers(HSQUIRRELVM vm, SQInteger *values, int count)
{
    if (sq_gettop(vm) < 2 + count)
        return sq_throwerror(vm, _SC("argument number error"));
    for (int i = 0; i < count; ++i) {
        if (sq_gettype(vm, 3 + i) != OT_INTEGER)
            return sq_throwerror(vm, _SC("argument type error"));
        sq_getinteger(vm, 3 + i, &values[i]);
    }
    return SQ_OK;
}

// [address, address + length) lies in the save memory; anything else is refused before it
// reaches the reader (a negative address would otherwise be cut to 32 bits and land anywhere).
SQRESULT check_save_domain(HSQUIRRELVM vm, SQInteger address, SQInteger length)
{
    const SQInteger last = address + std::max<SQInteger>(length, 1) - 1;
    if (address >= kSaveDomainFirst && last <= kSaveDomainLast && last >= address)
        return SQ_OK;
    char text[160];
    std::snprintf(text, sizeof text,
                  "address 0x%llX (length %lld) is outside the save memory "
                  "(0x08000000..0x0FFFFFFF)",
                  static_cast<unsigned long long>(address), static_cast<long long>(length));
    return sq_throwerror(vm, text);
}

// Checks the stack (1 this, 2 handle, 3 address, 4 length) and reads the arguments. On
// failure the error is already raised and the returned value is what the native returns.
SQRESULT read_args(HSQUIRRELVM vm, SQInteger maxLength, NativeArgs &args)
{
    const SQRESULT cancel = check_cancel(vm);
    if (SQ_FAILED(cancel))
        return cancel;

    SQInteger values[2] = {};
    const SQRESULT read = read_integers(vm, values, 2);
    if (SQ_FAILED(read))
        return read;
    const SQInteger address = values[0];
    args.length = std::min(values[1], maxLength);
    const SQRESULT handle = get_transfer_arg(vm, &args.transfer);
    if (SQ_FAILED(handle))
        return handle;
    args.rawAddress = address;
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

// The checks every bus native makes: cancel, `count` integer arguments, the handle, and the
// first integer (the address) in the save memory.
SQRESULT read_bus_args(HSQUIRRELVM vm, SQInteger *values, int count, SQInteger length,
                       Transfer **transfer)
{
    SQRESULT result = check_cancel(vm);
    if (SQ_SUCCEEDED(result))
        result = read_integers(vm, values, count);
    if (SQ_SUCCEEDED(result))
        result = get_transfer_arg(vm, transfer);
    if (SQ_SUCCEEDED(result))
        result = check_save_domain(vm, values[0], length);
    return result;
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
    SQRESULT checked = read_args(vm, std::numeric_limits<SQInteger>::max(), args);
    if (SQ_SUCCEEDED(checked))
        checked = check_save_domain(vm, args.rawAddress, args.length);
    if (SQ_FAILED(checked))
        return checked;
    Transfer &transfer = *args.transfer;
    const auto writeSave = transfer.routines().write_save;
    if (!writeSave)
        return sq_throwerror(vm, _SC("no cartridge session"));

    const int32_t length = static_cast<int32_t>(args.length);
    if (length > 0)
        transfer.beginUninterruptible();
    const uint32_t written = writeSave(args.address, transfer.data() + transfer.position(),
                                       length);
    // A save write that never reached the reader must not end as a success.
    if (length > 0 && written == 0)
        return sq_throwerror(vm, _SC("write to the cartridge failed"));
    transfer.advance(length);
    return 0;
}

SQInteger bus_set_address(HSQUIRRELVM vm)
{
    SQInteger values[1] = {};
    Transfer *transfer = nullptr;
    const SQRESULT checked = read_bus_args(vm, values, 1, 1, &transfer);
    if (SQ_FAILED(checked))
        return checked;
    const auto setAddress = transfer->routines().set_address;
    if (!setAddress)
        return sq_throwerror(vm, _SC("no cartridge session"));
    if (setAddress(static_cast<uint32_t>(values[0])) == 0)
        return sq_throwerror(vm, _SC("the reader did not take the address"));
    return 0;
}

SQInteger bus_write_word(HSQUIRRELVM vm)
{
    SQInteger values[2] = {};
    Transfer *transfer = nullptr;
    const SQRESULT checked = read_bus_args(vm, values, 2, 4, &transfer);
    if (SQ_FAILED(checked))
        return checked;
    const auto writeSave = transfer->routines().write_save;
    if (!writeSave)
        return sq_throwerror(vm, _SC("no cartridge session"));
    const uint32_t word = static_cast<uint32_t>(values[1]);
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    transfer->beginUninterruptible();
    if (writeSave(static_cast<uint32_t>(values[0]), bytes, 4) == 0)
        return sq_throwerror(vm, _SC("write to the cartridge failed"));
    return 0;
}

SQInteger bus_read_bytes(HSQUIRRELVM vm)
{
    SQInteger values[2] = {};
    Transfer *transfer = nullptr;
    SQRESULT checked = read_bus_args(vm, values, 2, 1, &transfer);
    if (SQ_SUCCEEDED(checked) && (values[1] < 1 || values[1] > kReadBytesMax))
        checked = sq_throwerror(vm, _SC("read_bytes reads 1 to 64 bytes"));
    if (SQ_FAILED(checked))
        return checked;
    const auto readStatus = transfer->routines().read_status;
    if (!readStatus)
        return sq_throwerror(vm, _SC("no cartridge session"));
    uint8_t bytes[kReadBytesMax] = {};
    const uint32_t count = static_cast<uint32_t>(values[1]);
    const uint32_t delivered =
        std::min(readStatus(static_cast<uint32_t>(values[0]), bytes, count), count);
    sq_newarray(vm, 0);
    for (uint32_t i = 0; i < delivered; ++i) {
        sq_pushinteger(vm, bytes[i]);
        sq_arrayappend(vm, -2);
    }
    return 1;
}
