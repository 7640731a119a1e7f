#pragma once

#include "sim/save_chip.h"

namespace sim {

// A flat SRAM at 0x08000000 of any size (32 KiB on real cartridges). Domain 2 decodes few
// address lines, so the SRAM answers through the whole domain (0x08000000..0x0FFFFFFF),
// repeating every `size` bytes: 0x08010000, the FlashRAM command address, is the SRAM itself.
class SramChip : public SaveChip {
public:
    explicit SramChip(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    SaveKind kind() const override { return SaveKind::Sram; }
    std::optional<uint8_t> read(uint32_t address, uint32_t transfer_start) const override;
    void write(uint32_t address, const uint8_t *data, uint32_t count,
               const SaveCorruption &corruption) override;
    std::vector<uint8_t> contents() const override { return bytes_; }
    void set_contents(std::vector<uint8_t> bytes) override { bytes_ = std::move(bytes); }

private:
    // Offset in the save image of bus address `address`; nothing outside domain 2.
    std::optional<uint32_t> imageOffset(uint32_t address) const;

    std::vector<uint8_t> bytes_;
};

// Three 32 KiB SRAM banks, bank i decoded in the 256 KiB window at 0x08000000 + i * 0x40000.
// Only 15 address bits reach a bank, so each bank repeats through its window: a linear read
// of 96 KiB from 0x08000000 returns bank 0 three times. The fourth window (0x080C0000) is open
// bus, and the four windows repeat through the rest of domain 2. The save image is bank 0, 1, 2.
class BankedSramChip : public SaveChip {
public:
    static constexpr uint32_t kBankWindow = 0x40000;
    static constexpr uint32_t kBanks = 3;

    explicit BankedSramChip(std::vector<uint8_t> bytes);

    SaveKind kind() const override { return SaveKind::BankedSram; }
    std::optional<uint8_t> read(uint32_t address, uint32_t transfer_start) const override;
    void write(uint32_t address, const uint8_t *data, uint32_t count,
               const SaveCorruption &corruption) override;
    std::vector<uint8_t> contents() const override { return bytes_; }
    void set_contents(std::vector<uint8_t> bytes) override;

private:
    // Offset in the save image of bus address `address`; nothing outside the three windows.
    static std::optional<uint32_t> imageOffset(uint32_t address);

    std::vector<uint8_t> bytes_;
};

} // namespace sim
