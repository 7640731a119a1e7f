#pragma once

#include <cstdint>

struct CartIoRoutines;

// Reads from the cartridge ROM by offset, for the engine's own checks around a dump (the header
// check, the size probe, the second read), through the routines of an open session (`cart`).
// They leave the bus wherever the read ended, so a scripted run that follows must place it
// again.

// Places the bus at the ROM's `offset` (SetAddress) and reads `length` bytes into `buffer`.
// False when the command could not be sent or fewer bytes arrived.
bool read_rom_at(const CartIoRoutines &cart, uint32_t offset, uint8_t *buffer, uint32_t length);

// Reads `length` bytes where the bus stands (after the previous read), without placing it.
bool read_rom_on(const CartIoRoutines &cart, uint32_t offset, uint8_t *buffer, uint32_t length);

// Puts the bus back at the start of the ROM, where a session starts.
bool rewind_rom(const CartIoRoutines &cart);
