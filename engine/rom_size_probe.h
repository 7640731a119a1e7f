#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// Measures the ROM size of a cartridge the table does not know. A short sample is read twice at
// each candidate end (every 4 MiB from 4 to 64 MiB) and the size is decided by what lies past
// the ROM: open bus (each 16-bit word reads as the low half of its own address) or the ROM
// mirrored (the header again). A fill of 0x00 or 0xFF is no end by itself.

constexpr uint32_t kRomSizeStep = 4u << 20;
constexpr int kRomSizeCandidates = 16;        // 4, 8, ..., 64 MiB
constexpr uint32_t kRomSizeSampleSize = 1024;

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

    bool certain() const { return verdict == Verdict::OpenBus || verdict == Verdict::Mirror; }
};

// Decides from the samples, index k taken at offset (k + 1) * kRomSizeStep.
RomSizeProbe decide_rom_size(const std::vector<RomSample> &samples);

// Reads the samples through the session's cartridge routines and decides. `header` holds at
// least kRomSizeSampleSize bytes of the ROM's start as read.
RomSizeProbe probe_rom_size(const uint8_t *header);

// A known cartridge's size against the cartridge: the sample at `tableSize` (when below 64 MiB)
// read twice. True when it shows ROM data where the table says the ROM has ended.
bool data_past_rom_size(int32_t tableSize, const uint8_t *header);

// "8 MiB", or the bytes when not a whole number of MiB.
QString rom_size_text(int64_t bytes);
