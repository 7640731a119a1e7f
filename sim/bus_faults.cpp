#include "sim/bus_faults.h"

#include <cstring>

#include "sim/cart_bus.h"

namespace sim {

namespace {

uint64_t mix(uint64_t x)
{
    // splitmix64 finaliser: every input bit reaches every output bit.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

void applyStuckLine(const ReaderFaults &faults, uint32_t start, uint8_t *bytes, uint32_t length)
{
    const int line = faults.stuck_data_line;
    if (line < 0 || line > 15)
        return;
    // Big-endian words: lines 8..15 are in the byte at the even address, 0..7 in the odd one.
    const uint32_t parity = line >= 8 ? 0 : 1;
    const uint8_t mask = static_cast<uint8_t>(1u << (line & 7));
    for (uint32_t i = 0; i < length; ++i) {
        if (((start + i) & 1) != parity)
            continue;
        bytes[i] = faults.stuck_level ? bytes[i] | mask : bytes[i] & ~mask;
    }
}

} // namespace

uint8_t flaky_flip(const ReaderFaults &faults, uint32_t address, uint64_t read_serial)
{
    if (faults.flaky_rate == 0 || address < kRomBase)
        return 0;
    const uint64_t h = mix(faults.flaky_seed ^ mix(read_serial ^ mix(address)));
    if ((h >> 8) % faults.flaky_rate != 0)
        return 0;
    return static_cast<uint8_t>(1u << (h & 7));
}

void apply_bus_faults(const ReaderFaults &faults, uint32_t start, uint8_t *bytes,
                      uint32_t length, uint64_t read_serial)
{
    if (faults.no_cartridge) {
        std::memset(bytes, faults.no_cartridge_fill, length);
        return;
    }
    if (faults.flaky_rate != 0) {
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] ^= flaky_flip(faults, start + i, read_serial);
    }
    applyStuckLine(faults, start, bytes, length); // a stuck line wins over a flipped bit
}

} // namespace sim
