/*
 * Gives the save kinds their names and sizes, and builds the chip for each kind. Names are looked
 * up both ways in the one kNames table, so adding a kind there covers both directions.
 * make_save_chip falls back to NoSaveChip, which never drives the bus and keeps nothing. corrupted
 * is the shared helper that chip writes use to apply the save corruption fault.
 */
#include "sim/save_chip.h"

#include "sim/flash_ram_chip.h"
#include "sim/sram_chip.h"

namespace sim {

namespace {

// Read gives nothing, so the caller shows open bus. Writes are dropped and the image stays empty.
class NoSaveChip : public SaveChip {
public:
    SaveKind kind() const override { return SaveKind::None; }
    std::optional<uint8_t> read(uint32_t, uint32_t) const override { return std::nullopt; }
    void write(uint32_t, const uint8_t *, uint32_t, const SaveCorruption &) override {}
    std::vector<uint8_t> contents() const override { return {}; }
    void set_contents(std::vector<uint8_t>) override {}
};

struct KindName {
    SaveKind kind;
    const char *name;
};

constexpr KindName kNames[] = {
        {SaveKind::None, "none"},
        {SaveKind::Sram, "sram"},
        {SaveKind::BankedSram, "banked-sram"},
        {SaveKind::FlashRam, "flash"},
};

} // namespace

// Chips that need no notice of finished reads keep this empty default.
void SaveChip::read_done(uint32_t, uint32_t) {}

const char *save_kind_name(SaveKind kind)
{
    for (const KindName &entry : kNames) {
        if (entry.kind == kind)
            return entry.name;
    }
    // Reached only for a value outside the enum.
    return "";
}

std::optional<SaveKind> save_kind_from_name(const std::string &name)
{
    for (const KindName &entry : kNames) {
        // Matching is exact and case-sensitive, so "SRAM" is not found.
        if (name == entry.name)
            return entry.kind;
    }
    return std::nullopt;
}

uint32_t save_kind_size(SaveKind kind)
{
    switch (kind) {
    case SaveKind::None:
        return 0;
    case SaveKind::Sram:
        return kSramSize;
    case SaveKind::BankedSram:
        return kBankedSramSize;
    case SaveKind::FlashRam:
        return kFlashRamSize;
    }
    return 0;
}

std::unique_ptr<SaveChip> make_save_chip(SaveKind kind, std::vector<uint8_t> contents)
{
    switch (kind) {
    case SaveKind::Sram:
        return std::make_unique<SramChip>(std::move(contents));
    case SaveKind::BankedSram:
        return std::make_unique<BankedSramChip>(std::move(contents));
    case SaveKind::FlashRam:
        return std::make_unique<FlashRamChip>(std::move(contents));
    case SaveKind::None:
        break;
    }
    return std::make_unique<NoSaveChip>();
}

uint8_t corrupted(uint8_t value, uint32_t at, const SaveCorruption &corruption)
{
    // The check is written as a subtraction so offset + length cannot overflow. With offset 0x10
    // and length 4, image bytes 0x10..0x13 are flipped, and at 0x14 the test 4 < 4 fails.
    if (at >= corruption.offset && at - corruption.offset < corruption.length)
        return value ^ corruption.xor_mask;
    return value;
}

} // namespace sim
