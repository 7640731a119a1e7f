/*
 * Maps bus addresses in domain 2 to offsets in the save image, for flat and banked SRAM. Each read
 * and write goes through imageOffset, so a single mapping decides both what the bus reads and
 * where writes land. An address outside the mapped range gives no offset: reads are then open bus
 * and writes are dropped byte by byte. BankedSramChip always pads or cuts its image to three
 * banks, so its offsets stay inside the vector.
 */
#include "sim/sram_chip.h"

#include "sim/cart_bus.h"

namespace sim {

std::optional<uint32_t> SramChip::imageOffset(uint32_t address) const
{
    // An empty image never answers, which also keeps the modulo below from dividing by zero.
    if (bytes_.empty() || address < kSramBase || address >= kRomBase)
        return std::nullopt;
    // With 32 KiB, 0x08010000 gives 0x10000 % 0x8000 = 0, so it reaches image byte 0.
    return (address - kSramBase) % bytes_.size();
}

std::optional<uint8_t> SramChip::read(uint32_t address, uint32_t) const
{
    const std::optional<uint32_t> at = imageOffset(address);
    if (!at)
        return std::nullopt;
    return bytes_[*at];
}

void SramChip::write(uint32_t address, const uint8_t *data, uint32_t count,
                     const SaveCorruption &corruption)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Outside domain 2 the bus ignores it.
        if (const std::optional<uint32_t> at = imageOffset(address + i))
            bytes_[*at] = corrupted(data[i], *at, corruption);
    }
}

BankedSramChip::BankedSramChip(std::vector<uint8_t> bytes)
{
    set_contents(std::move(bytes));
}

void BankedSramChip::set_contents(std::vector<uint8_t> bytes)
{
    bytes_ = std::move(bytes);
    // Pads with 0xFF or cuts to 96 KiB, so the largest offset from imageOffset, 0x17FFF, is always
    // inside the image.
    bytes_.resize(kBankedSramSize, 0xFF);
}

std::optional<uint32_t> BankedSramChip::imageOffset(uint32_t address)
{
    if (address < kSramBase || address >= kRomBase)
        return std::nullopt;
    const uint32_t offset = address - kSramBase;
    // 0x08040000 gives window 1 and image byte 0x8000. 0x080C0000 gives window 3, which is open
    // bus. 0x08100000 gives 4 % 4 = 0, which is bank 0 again.
    const uint32_t window = offset / kBankWindow % (kBanks + 1);
    if (window == kBanks)
        return std::nullopt;
    return window * kSramSize + offset % kSramSize;
}

std::optional<uint8_t> BankedSramChip::read(uint32_t address, uint32_t) const
{
    const std::optional<uint32_t> at = imageOffset(address);
    if (!at)
        return std::nullopt;
    return bytes_[*at];
}

void BankedSramChip::write(uint32_t address, const uint8_t *data, uint32_t count,
                           const SaveCorruption &corruption)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (const std::optional<uint32_t> at = imageOffset(address + i))
            bytes_[*at] = corrupted(data[i], *at, corruption);
    }
}

} // namespace sim
