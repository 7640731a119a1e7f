#pragma once

// Command blocks for the virtual reader's own tests, built from literal numbers (never from the
// client's constants) so that the model and the client cannot agree on a wrong value.

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/reader_model.h"

namespace simtest {

constexpr std::size_t kBlock = 512;

inline std::vector<uint8_t> stamped(std::vector<uint8_t> block)
{
    block[0] = 0x5A;
    const uint16_t crc = sim::xmodem_crc16(block.data(), kBlock);
    block[510] = uint8_t(crc >> 8);
    block[511] = uint8_t(crc & 0xFF);
    return block;
}

// An unstamped WriteMemory block of `count` bytes of `fill` (at most 501 written).
inline std::vector<uint8_t> writeMemoryBlock(uint32_t address, uint32_t count, uint8_t fill)
{
    std::vector<uint8_t> block(kBlock, 0);
    block[1] = 0x10;
    block[2] = 0x04;
    for (int i = 0; i < 4; ++i)
        block[3 + i] = uint8_t(address >> (8 * i));
    block[7] = uint8_t(count);
    block[8] = uint8_t(count >> 8);
    std::fill(block.begin() + 9, block.begin() + 9 + std::min<uint32_t>(count, 501), fill);
    return block;
}

// A stamped WriteMemory block carrying `data` (at most 501 bytes).
inline std::vector<uint8_t> writeMemory(uint32_t address, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> block = writeMemoryBlock(address, uint32_t(data.size()), 0);
    std::copy(data.begin(), data.end(), block.begin() + 9);
    return stamped(block);
}

inline std::vector<uint8_t> setAddress(uint32_t address)
{
    std::vector<uint8_t> block(kBlock, 0);
    block[1] = 0x10;
    block[2] = 0x02;
    for (int i = 0; i < 4; ++i)
        block[3 + i] = uint8_t(address >> (8 * i));
    return stamped(block);
}

inline void sendRaw(sim::ReaderModel &reader, const std::vector<uint8_t> &bytes)
{
    QVERIFY(reader.begin_command_file());
    QVERIFY(reader.write_command_data(0, bytes.data(), uint32_t(bytes.size())));
    reader.end_command_file();
}

// Sets the bus address and reads `length` bytes from it in one transfer.
inline std::vector<uint8_t> readAt(sim::ReaderModel &reader, uint32_t address, uint32_t length)
{
    sendRaw(reader, setAddress(address));
    std::vector<uint8_t> bytes(length);
    bytes.resize(reader.read_dump(0, bytes.data(), length));
    return bytes;
}

} // namespace simtest
