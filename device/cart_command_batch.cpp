/*
 * Queues cartridge command blocks in one growing byte vector, 512 bytes per block, so that send
 * can write them all to the transport at once. newBlock appends a zeroed block and fills in its
 * group and command bytes. The public methods then fill in the parameters. Blocks go out in the
 * order they were added.
 */
#include "device/cart_command_batch.h"

#include <algorithm>
#include <cstring>

#include "device/cart_bus.h"
#include "device/command_block.h"
#include "device/transport.h"

namespace {

constexpr std::size_t kAddressOffset = 3;
// WriteMemory layout: address at bytes 3..6, byte count little-endian at 7..8, data from byte 9.
constexpr std::size_t kCountOffset = 7;
constexpr std::size_t kPayloadOffset = 9;
static_assert(kPayloadOffset + kWriteMemoryPayload <= kCommandBlockSize - 2,
              "WriteMemory payload must fit in front of the CRC");

void putLe32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

uint8_t *CartCommandBatch::newBlock(uint8_t command)
{
    // resize zero-fills the new block, so the parameters and tail that are not set later stay 0.
    blocks_.resize(blocks_.size() + kCommandBlockSize, 0);
    uint8_t *block = blocks_.data() + blocks_.size() - kCommandBlockSize;
    block[1] = kCartCommandGroup;
    block[2] = command;
    return block;
}

void CartCommandBatch::setAddress(uint32_t address)
{
    putLe32(newBlock(kCmdSetAddress) + kAddressOffset, address);
}

void CartCommandBatch::writeMemory(uint32_t address, const uint8_t *data, uint32_t length)
{
    for (uint32_t first = 0; first < length; first += kWriteMemoryPayload) {
        // Splits the data into chunks, e.g. 600 bytes become blocks of 256, 256 and 88 bytes at
        // address, address+256 and address+512.
        const uint32_t carried = std::min(kWriteMemoryPayload, length - first);
        uint8_t *block = newBlock(kCmdWriteMemory);
        putLe32(block + kAddressOffset, address + first);
        block[kCountOffset] = static_cast<uint8_t>(carried & 0xFF);
        block[kCountOffset + 1] = static_cast<uint8_t>(carried >> 8);
        std::memcpy(block + kPayloadOffset, data + first, carried);
    }
}

void CartCommandBatch::writeWord(uint32_t address, uint32_t word)
{
    // Most significant byte first: the word 0x12345678 goes out as 12 34 56 78.
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    writeMemory(address, bytes, sizeof bytes);
}

uint32_t CartCommandBatch::send()
{
    // An empty batch passes nullptr with size 0.
    return send_blocks(blocks_.empty() ? nullptr : blocks_.data(), size());
}
