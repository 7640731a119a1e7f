#pragma once

#include <cstdint>

// Reads from the cartridge ROM by offset, for the engine's own checks around a dump (the header
// check, the size probe, the second read). Needs an open session; leaves the bus wherever the
// read ended, so a scripted run that follows must place it again.

// Places the bus at the ROM's `offset` (SetAddress) and reads `length` bytes into `buffer`.
// False when the command could not be sent or fewer bytes arrived.
bool read_rom_at(uint32_t offset, uint8_t *buffer, uint32_t length);

// Puts the bus back at the start of the ROM, where a session starts.
bool rewind_rom();
