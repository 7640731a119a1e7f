#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// Measures the ROM size of a cartridge the table does not know, by what lies past the ROM: open
// bus (each 16-bit word reads as the low half of its own address) or the ROM mirrored (its start
// again). A fill of 0x00 or 0xFF is no end by itself. Every sample is a short read made twice.
//
// Coarse steps every 4 MiB from 4 to 64 MiB find the first step past the ROM; the end is then
// found to the 64 KiB block. Open bus: the first block that reads as open bus, by bisection
// between the last step with data and the first step without. A mirror: the smallest offset
// at which the ROM's start appears again and the blocks after it agree with the blocks after
// the start.

constexpr uint32_t kRomSizeStep = 4u << 20;
constexpr int kRomSizeCandidates = 16;        // 4, 8, ..., 64 MiB
constexpr uint32_t kRomSizeSampleSize = 1024;
constexpr uint32_t kRomSizeBlock = 64u << 10; // the resolution of the end
constexpr int kRomMirrorChecks = 3;           // blocks after a mirror compared with the start

enum class RomSample {
    Data,      // the ROM's own content
    Fill,      // every byte 0x00, or every byte 0xFF
    OpenBus,   // nothing drives the bus
    Mirror,    // the start of the header area again
    Unstable,  // the two reads differ
    Failed,    // the sample did not arrive
};

// Classifies the sample read at ROM offset `offset` (`size` bytes, twice). `header` holds at
// least `size` bytes of the ROM's start.
RomSample classify_rom_sample(uint32_t offset, const uint8_t *first, const uint8_t *second,
                              std::size_t size, const uint8_t *header);

struct RomSizeProbe {
    enum class Verdict {
        OpenBus,     // open bus from `size` on
        Mirror,      // the ROM repeats from `size` on
        FillOnly,    // only fill from some point on: the smallest size that holds the data
        NoEvidence,  // no size could be decided; the user must set one
    };
    Verdict verdict = Verdict::NoEvidence;
    int32_t size = 0;      // bytes; 0 with NoEvidence
    QString line;          // the size and its reason, or what the samples showed
    int reads = 0;         // sample reads made (two per sample, one when the first failed)

    bool certain() const { return verdict == Verdict::OpenBus || verdict == Verdict::Mirror; }
};

// Decides from the coarse samples, index k taken at offset (k + 1) * kRomSizeStep. The size is
// that of the step: probe_rom_size() finds the end to the block.
RomSizeProbe decide_rom_size(const std::vector<RomSample> &samples);

// Reads the samples through the session's cartridge routines and decides. `header` holds at
// least kRomSizeSampleSize bytes of the ROM's start as read.
struct CartIoRoutines;
RomSizeProbe probe_rom_size(const CartIoRoutines &cart, const uint8_t *header);

// A known cartridge's size against the cartridge: the sample at `tableSize` (when below 64 MiB)
// read twice. True when it shows ROM data where the table says the ROM has ended.
bool data_past_rom_size(const CartIoRoutines &cart, int32_t tableSize, const uint8_t *header);

// "8 MiB", "1536 KiB", or the bytes when neither is whole.
QString rom_size_text(int64_t bytes);
