#include "cartridge/cartridge_info.h"

#include "cartridge/cartridge_database.h"

#include <utility>

namespace {

constexpr int kSwappedArea = 256;
constexpr int kCrc1Offset = 0x10;
constexpr int kCrc2Offset = 0x14;
constexpr int kGameCodeOffset = 0x3B;

uint32_t readBigEndian32(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8
        | uint32_t(bytes[3]);
}

// A header whose 16-bit words arrived with their two bytes swapped starts 37 80; put its first
// 256 bytes back into native order. No other order is recognised.
void fixSwappedHeader(uint8_t *header)
{
    if (header[0] != 0x37 || header[1] != 0x80)
        return;
    for (int i = 0; i < kSwappedArea; i += 2)
        std::swap(header[i], header[i + 1]);
}

} // namespace

int32_t identify_cartridge(uint8_t *header, CartridgeInfo &info)
{
    fixSwappedHeader(header);
    const uint32_t crc1 = readBigEndian32(header + kCrc1Offset);
    const uint32_t crc2 = readBigEndian32(header + kCrc2Offset);
    const uint32_t gameCode = readBigEndian32(header + kGameCodeOffset);

    const CartridgeRecord *const row = find_cartridge(crc1, crc2, gameCode);
    if (!row)
        return 0;

    info.title = QString::fromUtf8(row->title);
    info.year = QString::fromUtf8(row->year);
    info.publisher = QString::fromUtf8(row->publisher);
    info.altName = QString::fromUtf8(row->altName);
    info.serial = QString::fromUtf8(row->serial);
    info.romSize = row->romSize;
    info.saveSize = row->saveSize;
    info.saveType = row->saveType;
    return row->romSize;
}
