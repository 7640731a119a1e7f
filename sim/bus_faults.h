#pragma once

#include <cstdint>

#include "sim/reader_faults.h"

namespace sim {

// Applies the cartridge-side faults of `faults` (stuck data line, flaky contact, no
// cartridge) to `length` bytes read from the bus at `start`. `read_serial` counts the DUMP.ROM
// reads before this one; the flaky contact draws its flips from it, the seed and the address.
void apply_bus_faults(const ReaderFaults &faults, uint32_t start, uint8_t *bytes,
                      uint32_t length, uint64_t read_serial);

// The bit the flaky contact flips in the byte at `address` during read number `read_serial`,
// as a mask (0: none).
uint8_t flaky_flip(const ReaderFaults &faults, uint32_t address, uint64_t read_serial);

} // namespace sim
