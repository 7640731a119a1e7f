#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The 512-byte unit of every command written to CMD.CMD: 0x5A marker, command group, command
// number, parameters, and the CRC-16 of bytes 0..509 big-endian in bytes 510..511.
constexpr std::size_t kCommandBlockSize = 512;
constexpr uint8_t kBlockMarker = 0x5A;
using CommandBlock = std::array<uint8_t, kCommandBlockSize>;
