#pragma once

#include <cstdint>
#include <vector>

#include "engine/header_health.h"

struct CartIoRoutines;

// Info's first reads of the cartridge, in an open session: a first short read, then the header
// area of the ROM, read twice and judged. The bus is left in the ROM for further reads (the
// size probe). Says nothing: the front ends report what it found.
struct CartridgeProbe {
    enum class Outcome {
        NoMemory,        // the read buffer could not be allocated
        ReadFailed,      // the header did not arrive whole
        Read,            // `header` holds the start of the ROM
    };
    Outcome outcome = Outcome::ReadFailed;
    std::vector<uint8_t> header;   // the header area (kHeaderAreaSize bytes), as first read
    HeaderHealth health;           // the two reads of the header area judged
};

CartridgeProbe probe_cartridge(const CartIoRoutines &cart);
