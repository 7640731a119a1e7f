#pragma once

#include <cstdint>

namespace sim {

// Save bytes in [offset, offset + length) of the save image are XORed with xor_mask as the
// save memory stores them.
struct SaveCorruption {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint8_t xor_mask = 0;
};

// A flaky rate that makes every read of a few hundred bytes come back different.
constexpr uint32_t kHopelessFlakyRate = 32;

struct ReaderFaults {
    bool marker_missing = false;       // K-DRIVER.DMP is absent
    int64_t unplug_after_bytes = -1;   // the reader vanishes once DUMP.ROM delivered this many
    uint32_t short_read_limit = 0;     // every DUMP.ROM read delivers at most this many; 0 off
    bool fail_command_writes = false;  // writes of CMD.CMD fail and reach nothing
    double throttle_mbps = 0;          // DUMP.ROM throughput cap in MB/s (10^6 bytes); 0 off
    SaveCorruption corrupt_save;

    // Flaky contact: DUMP.ROM reads at 0x10000000 and above come back with one bit flipped per
    // `flaky_rate` bytes on average (0 off). Which bits flip follows from flaky_seed, the
    // address and how many DUMP.ROM reads came before, so a run is repeatable while two reads
    // of the same bytes almost never flip the same bit.
    uint32_t flaky_rate = 0;
    uint64_t flaky_seed = 0;

    // No cartridge in the slot: every DUMP.ROM byte reads as no_cartridge_fill and WriteMemory
    // stores nothing.
    bool no_cartridge = false;
    uint8_t no_cartridge_fill = 0xFF;

    // A stuck data line: bit `stuck_data_line` (0..15) of every big-endian 16-bit word read
    // from the cartridge bus is stuck_level; -1 off.
    int stuck_data_line = -1;
    bool stuck_level = false;

    // A reader that stops answering: every DUMP.ROM read waits until this is cleared again (or
    // the reader is unplugged), as a read of a hung USB device does.
    bool stalled = false;
};

} // namespace sim
