#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/reader_faults.h"

namespace sim {

// The save memory a cartridge carries on its bus at 0x08000000.
enum class SaveKind {
    None,       // nothing answers: reads are open bus, writes go nowhere
    Sram,       // one flat SRAM (32 KiB on real cartridges; any size here)
    BankedSram, // three 32 KiB banks at 0x08000000, 0x08040000 and 0x08080000
    FlashRam,   // a 1 Mbit FlashRAM driven by command words at 0x08010000
};

constexpr uint32_t kSramSize = 32 * 1024;
constexpr uint32_t kBankedSramSize = 3 * kSramSize;
constexpr uint32_t kFlashRamSize = 128 * 1024;

// "none", "sram", "banked-sram", "flash".
const char *save_kind_name(SaveKind kind);
std::optional<SaveKind> save_kind_from_name(const std::string &name);
// Bytes in the save image of `kind`; for Sram the usual 32 KiB (any size is accepted).
uint32_t save_kind_size(SaveKind kind);

// One save chip as the bus sees it. Not thread-safe: ReaderModel serialises every call.
class SaveChip {
public:
    virtual ~SaveChip() = default;

    virtual SaveKind kind() const = 0;
    // The byte a read at `address` returns within a transfer that began at `transfer_start`;
    // nothing when the chip does not drive the bus there (the caller shows open bus).
    virtual std::optional<uint8_t> read(uint32_t address, uint32_t transfer_start) const = 0;
    // A DUMP.ROM read of [start, start + length) has been delivered (status polls count these).
    virtual void read_done(uint32_t start, uint32_t length);
    // WriteMemory of `count` bytes at `address`; `corruption` is the save fault in force.
    virtual void write(uint32_t address, const uint8_t *data, uint32_t count,
                       const SaveCorruption &corruption) = 0;
    // The save image (what a save file holds) and its replacement.
    virtual std::vector<uint8_t> contents() const = 0;
    virtual void set_contents(std::vector<uint8_t> bytes) = 0;
};

// A save chip of `kind` holding `contents`: Sram takes the bytes as they are (an empty image
// answers nowhere), BankedSram and FlashRam pad with 0xFF or cut to their size, None ignores
// them. FlashRam uses the default FlashRamOptions (see flash_ram_chip.h).
std::unique_ptr<SaveChip> make_save_chip(SaveKind kind, std::vector<uint8_t> contents = {});

// The byte written when `corruption` covers image offset `at`.
uint8_t corrupted(uint8_t value, uint32_t at, const SaveCorruption &corruption);

} // namespace sim
