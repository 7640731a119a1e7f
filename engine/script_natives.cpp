/*
 * Implements the functions a script calls to move bytes between the cartridge and the operation's
 * transfer buffer. Each native first checks for a pending Cancel, then its integer arguments and
 * the transfer handle, and for save-bus work that every address lies in the save memory; errors
 * are raised into the script, which unwinds it. Reads land at the transfer's position and advance
 * it by what arrived, and writes take their bytes from the same position. cpu_write,
 * bus_write_word and save_commands mark the transfer uninterruptible before sending, which the
 * save write flow later reads as a write that began. Command batches are built from script arrays
 * of steps and sent in one call.
 */
#include "engine/script_natives.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "device/cart_command_batch.h"
#include "engine/read_lengths.h"
#include "engine/script_host.h"
#include "engine/transfer.h"

namespace {

// One cpu_read moves at most this much; a larger request is cut to it.
constexpr SQInteger kMaxReadLength = 0xC00000;

struct NativeArgs {
    Transfer *transfer = nullptr;
    // The address cut to 32 bits for the reader; rawAddress keeps the script's value for range
    // checks that the cut would hide.
    uint32_t address = 0;
    SQInteger rawAddress = 0; // as the script gave it
    SQInteger length = 0;
};

// A Cancel press stops the script at its next transfer, before anything moves; a save write
// past its first byte carries on.
SQRESULT check_cancel(HSQUIRRELVM vm)
{
    // The foreign pointer names the transfer the machine was opened with; with none there is
    // nothing to cancel.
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
    // Position 1 is this and position 2 the handle, so count integers need a stack of at least 2 +
    // count; two integers need four entries.
    if (sq_gettop(vm) < 2 + count)
        return sq_throwerror(vm, _SC("argument number error"));
    for (int i = 0; i < count; ++i) {
        // Every value's type is checked before it is read, so a float or a string is refused
        // rather than converted.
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
    // A zero length is checked as one byte, so the address itself must still lie inside. A 4-byte
    // span starting 2 bytes before kSaveDomainLast ends past it and is refused.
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
    // The length is cut to maxLength before any other check; a negative value passes the cut
    // unchanged and is refused below.
    args.length = std::min(values[1], maxLength);
    const SQRESULT handle = get_transfer_arg(vm, &args.transfer);
    if (SQ_FAILED(handle))
        return handle;
    args.rawAddress = address;
    // The reader receives this 32-bit cut; only cpu_write goes on to check the raw value against
    // the save memory.
    args.address = static_cast<uint32_t>(address);

    // The transfer must stay inside the operation buffer.
    if (args.length < 0)
        return sq_throwerror(vm, _SC("length must not be negative"));
    const Transfer &transfer = *args.transfer;
    // Every read and write is bounded by what is left of the buffer after the position; with 768
    // bytes left, a length of 1024 is refused.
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
    // Each check runs only if the ones before it passed, so the first failure's error is the one
    // raised. The length is the span checked from the address: 1 for an address or a read start, 4
    // for a word.
    SQRESULT result = check_cancel(vm);
    if (SQ_SUCCEEDED(result))
        result = read_integers(vm, values, count);
    if (SQ_SUCCEEDED(result))
        result = get_transfer_arg(vm, transfer);
    if (SQ_SUCCEEDED(result))
        result = check_save_domain(vm, values[0], length);
    return result;
}

// Pushes the first `count` of `bytes` as an array of integers.
void push_byte_array(HSQUIRRELVM vm, const uint8_t *bytes, uint32_t count)
{
    // The array is left on top of the stack as the native's return value.
    sq_newarray(vm, 0);
    for (uint32_t i = 0; i < count; ++i) {
        sq_pushinteger(vm, bytes[i]);
        sq_arrayappend(vm, -2);
    }
}

// One step of bus_commands / save_commands, as the script gave it.
struct Step {
    enum class Kind { Address, Word, Data };
    Kind kind = Kind::Address;
    SQInteger address = 0;
    SQInteger value = 0;   // the word, or the data length
};

SQRESULT step_error(HSQUIRRELVM vm, SQInteger index, bool dataAllowed)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "step %lld is none of [\"address\", a], [\"word\", a, w]%s",
                  static_cast<long long>(index), dataAllowed ? ", [\"data\", a, n]" : "");
    return sq_throwerror(vm, text);
}

// Reads the integer at `position` of the array on top of the stack.
bool array_integer(HSQUIRRELVM vm, SQInteger position, SQInteger &value)
{
    sq_pushinteger(vm, position);
    // sq_get replaces the pushed index with the element, which is popped after reading; on failure
    // build_batch resets the stack.
    if (SQ_FAILED(sq_get(vm, -2)))
        return false;
    const bool ok = sq_gettype(vm, -1) == OT_INTEGER && SQ_SUCCEEDED(sq_getinteger(vm, -1, &value));
    sq_pop(vm, 1);
    return ok;
}

// Reads the step array on top of the stack.
bool read_step(HSQUIRRELVM vm, bool dataAllowed, Step &step)
{
    // A step is an array whose element 0 is its name: "address" takes exactly two elements, "word"
    // and "data" exactly three, and "data" is recognised only where allowed.
    if (sq_gettype(vm, -1) != OT_ARRAY || sq_getsize(vm, -1) < 2)
        return false;
    sq_pushinteger(vm, 0);
    if (SQ_FAILED(sq_get(vm, -2)))
        return false;
    const SQChar *name = nullptr;
    const bool named = sq_gettype(vm, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(vm, -1, &name));
    const bool address = named && std::strcmp(name, "address") == 0;
    const bool word = named && std::strcmp(name, "word") == 0;
    const bool data = named && dataAllowed && std::strcmp(name, "data") == 0;
    // Pops the name so that the step array is back on top for the size and element reads.
    sq_pop(vm, 1);
    const SQInteger size = sq_getsize(vm, -1);
    if (address && size == 2) {
        step.kind = Step::Kind::Address;
        return array_integer(vm, 1, step.address);
    }
    if ((word || data) && size == 3) {
        step.kind = word ? Step::Kind::Word : Step::Kind::Data;
        return array_integer(vm, 1, step.address) && array_integer(vm, 2, step.value);
    }
    return false;
}

// The steps array at stack position 3 as a batch of commands. "data" steps take the buffer's
// bytes from the position on; `dataBytes` counts them. On failure the error is raised.
SQRESULT build_batch(HSQUIRRELVM vm, Transfer &transfer, bool dataAllowed,
                     CartCommandBatch &batch, int32_t &dataBytes)
{
    dataBytes = 0;
    if (sq_gettype(vm, 3) != OT_ARRAY)
        return sq_throwerror(vm, _SC("the steps must be an array"));
    const SQInteger count = sq_getsize(vm, 3);
    if (count < 1 || count > kCommandStepsMax)
        return sq_throwerror(vm, _SC("1 to 64 steps at a time"));
    for (SQInteger i = 0; i < count; ++i) {
        // Each element is read with the stack top saved and restored, so a bad step leaves the
        // stack as it was before its error is raised.
        const SQInteger top = sq_gettop(vm);
        sq_pushinteger(vm, i);
        Step step;
        const bool read = SQ_SUCCEEDED(sq_get(vm, 3)) && read_step(vm, dataAllowed, step);
        sq_settop(vm, top);
        if (!read)
            return step_error(vm, i, dataAllowed);
        // The span checked against the save memory: 4 bytes for a word, the data length for data,
        // and 1 for an address step.
        const SQInteger length = step.kind == Step::Kind::Word ? 4
            : step.kind == Step::Kind::Data                    ? step.value
                                                               : 1;
        // Data steps share the bytes left after the position, and dataBytes counts what earlier
        // data steps took. With 100 left and 60 taken, a later data step may take 1 to 40.
        if (step.kind == Step::Kind::Data
            && (step.value < 1 || step.value > transfer.remaining() - dataBytes))
            return sq_throwerror(vm, _SC("a data step must take 1 to the bytes left in the buffer"));
        const SQRESULT inDomain = check_save_domain(vm, step.address, length);
        if (SQ_FAILED(inDomain))
            return inDomain;
        const uint32_t address = static_cast<uint32_t>(step.address);
        switch (step.kind) {
        case Step::Kind::Address:
            batch.setAddress(address);
            break;
        case Step::Kind::Word:
            batch.writeWord(address, static_cast<uint32_t>(step.value));
            break;
        case Step::Kind::Data:
            // Data steps take consecutive buffer bytes from the position on. The position itself
            // does not move here; save_commands advances it by dataBytes once the batch is sent.
            batch.writeMemory(address, transfer.data() + transfer.position() + dataBytes,
                              static_cast<uint32_t>(step.value));
            dataBytes += static_cast<int32_t>(step.value);
            break;
        }
    }
    return SQ_OK;
}

// The checks both command natives make: cancel, the handle, the steps.
SQRESULT read_command_args(HSQUIRRELVM vm, bool dataAllowed, Transfer **transfer,
                           CartCommandBatch &batch, int32_t &dataBytes)
{
    SQRESULT result = check_cancel(vm);
    // Fewer than three stack entries means the steps array is absent.
    if (SQ_SUCCEEDED(result) && sq_gettop(vm) < 3)
        result = sq_throwerror(vm, _SC("argument number error"));
    if (SQ_SUCCEEDED(result))
        result = get_transfer_arg(vm, transfer);
    if (SQ_SUCCEEDED(result))
        result = build_batch(vm, **transfer, dataAllowed, batch, dataBytes);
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
    // The reader routine comes from the session; a transfer without one raises instead of reading.
    const auto read = transfer.routines().read;
    if (!read)
        return sq_throwerror(vm, _SC("no cartridge session"));

    // A single call of at most kMaxReadLength bytes, written at the position.
    const uint32_t delivered = read(args.address, transfer.data() + transfer.position(),
                                    static_cast<uint32_t>(args.length));
    // A device that claims more than was asked for must not move the position past it.
    // Bytes below the position are final from here on: nothing rewrites them.
    if (!transfer.advance(static_cast<int32_t>(std::min<SQInteger>(delivered, args.length))))
        return sq_throwerror(vm, _SC("can not write the output file"));
    return 0;
}

SQInteger read_range(HSQUIRRELVM vm)
{
    NativeArgs args;
    const SQRESULT checked = read_args(vm, std::numeric_limits<SQInteger>::max(), args);
    if (SQ_FAILED(checked))
        return checked;
    Transfer &transfer = *args.transfer;
    const auto read = transfer.routines().read;
    if (!read)
        return sq_throwerror(vm, _SC("no cartridge session"));

    ReadLengths lengths;
    const uint64_t total = uint64_t(args.length);
    // There is no length cap here. The loop reads in chunks whose size ReadLengths picks from the
    // time earlier chunks took, and checks Cancel before each one.
    for (uint64_t done = 0; done < total;) {
        if (transfer.cancelRequested())
            return sq_throwerror(vm, _SC("Operation cancelled."));
        const uint32_t asked = lengths.next(total - done);
        const auto started = std::chrono::steady_clock::now();
        const uint32_t delivered = std::min(
            read(args.address + uint32_t(done), transfer.data() + transfer.position(), asked),
            asked);
        lengths.measured(delivered, std::chrono::steady_clock::now() - started);
        if (!transfer.advance(static_cast<int32_t>(delivered)))
            return sq_throwerror(vm, _SC("can not write the output file"));
        // A reader that delivers nothing more leaves the transfer short, which the run says.
        if (delivered == 0)
            break;
        done += delivered;
    }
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
    // The mark goes on before the first byte leaves, so from here a Cancel no longer stops the
    // script. A zero-length call sends nothing and leaves the mark as it was.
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
    // A zero result from the reader is how a refused address shows.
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
    // The word goes out high byte first, so 0x11223344 is sent as 11 22 33 44.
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
    // The count must lie within 1..kReadBytesMax, the size of the local buffer below.
    if (SQ_SUCCEEDED(checked) && (values[1] < 1 || values[1] > kReadBytesMax))
        checked = sq_throwerror(vm, _SC("read_bytes reads 1 to 64 bytes"));
    if (SQ_FAILED(checked))
        return checked;
    const auto readStatus = transfer->routines().read_status;
    if (!readStatus)
        return sq_throwerror(vm, _SC("no cartridge session"));
    uint8_t bytes[kReadBytesMax] = {};
    const uint32_t count = static_cast<uint32_t>(values[1]);
    // An overcount from the device is clamped, so only the bytes asked for are pushed.
    const uint32_t delivered =
        std::min(readStatus(static_cast<uint32_t>(values[0]), bytes, count), count);
    push_byte_array(vm, bytes, delivered);
    // Returning 1 tells the runtime the native left one value, the array, on the stack.
    return 1;
}

SQInteger bus_commands(HSQUIRRELVM vm)
{
    Transfer *transfer = nullptr;
    CartCommandBatch batch;
    int32_t dataBytes = 0;
    SQRESULT checked = read_command_args(vm, false, &transfer, batch, dataBytes);
    SQInteger count = 0;
    // An optional fourth argument asks for bytes to be read back after the batch; without it count
    // stays 0 and no read is made.
    if (SQ_SUCCEEDED(checked) && sq_gettop(vm) >= 4) {
        if (sq_gettype(vm, 4) != OT_INTEGER)
            checked = sq_throwerror(vm, _SC("argument type error"));
        else if (SQ_SUCCEEDED(sq_getinteger(vm, 4, &count)) && (count < 1 || count > kReadBytesMax))
            checked = sq_throwerror(vm, _SC("bus_commands reads 1 to 64 bytes"));
    }
    const CartIoRoutines *routines = SQ_SUCCEEDED(checked) ? &transfer->routines() : nullptr;
    // read_once is required only when bytes are to be read back.
    if (routines && (!routines->send_batch || (count > 0 && !routines->read_once)))
        checked = sq_throwerror(vm, _SC("no cartridge session"));
    if (SQ_FAILED(checked))
        return checked;
    if (routines->send_batch(batch) == 0)
        return sq_throwerror(vm, _SC("the reader did not take the commands"));
    if (count == 0)
        return 0;
    uint8_t bytes[kReadBytesMax] = {};
    const uint32_t wanted = static_cast<uint32_t>(count);
    // The array holds at most the bytes asked for, and fewer when the reader returns fewer.
    push_byte_array(vm, bytes, std::min(routines->read_once(bytes, wanted), wanted));
    return 1;
}

SQInteger save_commands(HSQUIRRELVM vm)
{
    Transfer *transfer = nullptr;
    CartCommandBatch batch;
    int32_t dataBytes = 0;
    SQRESULT checked = read_command_args(vm, true, &transfer, batch, dataBytes);
    if (SQ_SUCCEEDED(checked) && !transfer->routines().send_batch)
        checked = sq_throwerror(vm, _SC("no cartridge session"));
    if (SQ_FAILED(checked))
        return checked;
    // The mark goes on before the batch is sent, so a Cancel cannot stop the script once save
    // commands have gone out. After sending, the position moves past the buffer bytes the data
    // steps took.
    transfer->beginUninterruptible();
    if (transfer->routines().send_batch(batch) == 0)
        return sq_throwerror(vm, _SC("write to the cartridge failed"));
    transfer->advance(dataBytes);
    return 0;
}

SQInteger clock_ms(HSQUIRRELVM vm)
{
    Transfer *transfer = nullptr;
    SQRESULT checked = check_cancel(vm);
    if (SQ_SUCCEEDED(checked))
        checked = get_transfer_arg(vm, &transfer);
    if (SQ_FAILED(checked))
        return checked;
    // The transfer's elapsed milliseconds, as an integer the script can compare.
    sq_pushinteger(vm, static_cast<SQInteger>(transfer->elapsedMs()));
    return 1;
}

SQInteger sleep_ms(HSQUIRRELVM vm)
{
    SQInteger values[1] = {};
    Transfer *transfer = nullptr;
    SQRESULT checked = check_cancel(vm);
    if (SQ_SUCCEEDED(checked))
        checked = read_integers(vm, values, 1);
    if (SQ_SUCCEEDED(checked))
        checked = get_transfer_arg(vm, &transfer);
    // Waits are limited to 0..kSleepMsMax. The sleep itself is not cut short by a Cancel, which
    // shows at the script's next native call.
    if (SQ_SUCCEEDED(checked) && (values[0] < 0 || values[0] > kSleepMsMax))
        checked = sq_throwerror(vm, _SC("sleep_ms waits 0 to 1000 ms"));
    if (SQ_FAILED(checked))
        return checked;
    std::this_thread::sleep_for(std::chrono::milliseconds(values[0]));
    return 0;
}
