#pragma once

#include <cstddef>
#include <cstdint>

// The reader's command format as its firmware parses CMD.CMD. The model keeps its own copy of
// these numbers on purpose: a client that gets one wrong must be rejected, not agreed with.
namespace sim {

// Every write to CMD.CMD is a run of blocks of this size.
constexpr uint32_t kBlockSize = 512;
// Byte 0 of every block.
constexpr uint8_t kBlockMarker = 0x5A;
// Byte 1: the command group of the cartridge bus commands.
constexpr uint8_t kCommandGroup = 0x10;
// Byte 2: the command.
constexpr uint8_t kOpenSession = 0x01; // bytes 3..509 zero; the bus address goes to the ROM
constexpr uint8_t kSetAddress = 0x02;  // bytes 3..6 the bus address (little-endian), rest zero
constexpr uint8_t kWriteMemory = 0x04; // see below

// WriteMemory: bytes 3..6 the bus address and 7..8 the data length (both little-endian), the
// data from byte 9 on, zero up to the CRC.
constexpr uint32_t kWriteAddressOffset = 3;
constexpr uint32_t kWriteCountOffset = 7;
constexpr uint32_t kWritePayloadOffset = 9;
// A WriteMemory block has room for this many data bytes between its header and its CRC.
constexpr uint32_t kMaxWritePayload = kBlockSize - kWritePayloadOffset - 2;
// Bytes 510..511: CRC-16/XMODEM of bytes 0..509, high byte first.
constexpr uint32_t kCrcOffset = kBlockSize - 2;

// CRC-16/XMODEM (polynomial 0x1021, initial value 0) of the first length - 2 bytes: the
// firmware's own check of a block of `length` bytes.
uint16_t xmodem_crc16(const uint8_t *data, std::size_t length);

} // namespace sim
