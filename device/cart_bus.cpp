/*
 * Builds 512-byte command blocks (command group 0x10, then the command number and parameters) and
 * hands them to send_blocks. Reads go through the transport's dump reads. session.pending_address
 * remembers where the last cart_read stopped, so only a read continuing at that address receives
 * leftover bytes. cart_bus_routines packs these functions into the table a session calls through.
 */
#include "device/cart_bus.h"

#include <algorithm>
#include <cstring>

#include "device/cart_command_batch.h"
#include "device/command_block.h"
#include "device/transport.h"

namespace {

// The 32-bit address parameter sits little-endian in bytes 3..6 of a block.
constexpr std::size_t kAddressOffset = 3;

void putLe32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

CommandBlock commandBlock(uint8_t command)
{
    CommandBlock block{};
    block[1] = kCartCommandGroup;
    block[2] = command;
    return block;
}

} // namespace

CartIoRoutines cart_bus_routines()
{
    CartIoRoutines routines;
    routines.read = cart_read;
    routines.set_address = cart_set_address;
    routines.write_save = save_write_blocks;
    routines.read_status = cart_read_status;
    routines.send_batch = cart_send_batch;
    routines.read_once = cart_read_once;
    return routines;
}

uint32_t session_start()
{
    CommandBlock block = commandBlock(kCmdOpenSession);
    return send_blocks(block.data(), block.size());
}

uint32_t cart_set_address(uint32_t address)
{
    CommandBlock block = commandBlock(kCmdSetAddress);
    putLe32(block.data() + kAddressOffset, address);
    // Bytes left pending belong to the old bus position, so they are dropped before the bus moves.
    discard_pending_dump();
    return send_blocks(block.data(), block.size());
}

uint32_t cart_read(uint32_t address, uint8_t *buffer, uint32_t length)
{
    // The save area is always re-addressed first; this SetAddress also drops anything pending.
    if (address == kCartSaveBase)
        cart_set_address(kCartSaveBase);
    DeviceSession &session = device_session();
    // What the last transfer left over lies right after the last read on the bus; a read
    // that does not start there must not be handed those bytes.
    if (address != session.pending_address)
        discard_pending_dump();
    const uint32_t delivered = read_dump_at(0, buffer, length);
    // For example, a read at 0x10000000 that delivers 0x200 bytes expects the next continuing read
    // at 0x10000200.
    session.pending_address = address + delivered;
    return delivered;
}

uint32_t cart_read_status(uint32_t address, uint8_t *out, uint32_t length)
{
    if (cart_set_address(address) == 0)
        return 0;
    return read_dump_once(0, out, length);
}

uint32_t cart_send_batch(CartCommandBatch &batch)
{
    return batch.send();
}

uint32_t cart_read_once(uint8_t *out, uint32_t length)
{
    return read_dump_once(0, out, length);
}

uint32_t save_write_blocks(uint32_t address, const uint8_t *data, int32_t length)
{
    // An empty or null save still goes through send_blocks, with no blocks.
    if (length <= 0 || !data)
        return send_blocks(nullptr, 0);
    // The block count is rounded up, e.g. 600 bytes gives 3 blocks, 1536 bytes; the check keeps
    // the batch's byte size within the uint32_t that size() returns.
    const uint64_t blocks = (uint64_t(length) + kWriteMemoryPayload - 1) / kWriteMemoryPayload;
    if (blocks * kCommandBlockSize > UINT32_MAX)
        return 0;
    CartCommandBatch batch;
    batch.writeMemory(address, data, static_cast<uint32_t>(length));
    return batch.send();
}
