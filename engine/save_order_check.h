#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "cartridge/save_file_format.h"

// Save files of SRAM and FlashRAM travel in two byte orders under the same names (.sra, .fla):
// the cartridge's own, and with the four bytes of every 32-bit word reversed. Before a save is
// written, the file is compared with the save the cartridge holds (read for the backup): a file
// that agrees with it far better in the other order is most likely in that order.

// Shares of bytes (0..1) that agree with the cartridge's save.
struct SaveOrderComparison {
    double asGiven = 0;      // the file's bytes as they are to be written
    double otherOrder = 0;   // the same with every 32-bit word reversed

    // At least 90% agree in the other order and fewer than 50% as given.
    bool otherOrderMatches() const { return otherOrder >= 0.9 && asGiven < 0.5; }
};

// `file` and `cartridge` hold `size` bytes each (a multiple of 4).
SaveOrderComparison compare_save_order(const uint8_t *file, const uint8_t *cartridge,
                                       std::size_t size);

// The form of the same file in the other byte order: cartridge order and word-swapped trade
// places; a RetroArch .srm has no other.
std::optional<SaveFileFormat> other_byte_order(SaveFileFormat format);

// How a file in `format` is read, for a sentence: "word-swapped", "in the cartridge's order".
QString byte_order_reading(SaveFileFormat format);

// The file was stopped before the write: it matches the cartridge's save in `matches`.
struct SaveOrderMismatch {
    SaveFileFormat matches = SaveFileFormat::Native;
    SaveOrderComparison comparison;
};
