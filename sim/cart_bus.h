#pragma once

#include <cstdint>

// The cartridge bus as the reader's commands reach it.
namespace sim {

constexpr uint32_t kRomBase = 0x10000000;  // the ROM, then open bus (or the ROM mirrored)
constexpr uint32_t kSramBase = 0x08000000; // the save memory, when the cartridge has one

// What a read gives where nothing drives the bus: each 16-bit word reads as the low half of
// its own address.
inline uint8_t open_bus_byte(uint32_t address)
{
    const uint32_t word = address & 0xFFFE;
    return static_cast<uint8_t>((address & 1) ? word & 0xFF : word >> 8);
}

} // namespace sim
