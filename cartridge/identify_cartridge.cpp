#include "cartridge/cartridge_info.h"

#include "cartridge/cartridge_database.h"
#include "cartridge/rom_header.h"

namespace {

// A 16-bit swapped header is searched by its native-order keys.
constexpr std::size_t kSwappedArea = 256;

} // namespace

int32_t identify_cartridge(uint8_t *header, CartridgeInfo &info)
{
    fix_swapped_header(header, kSwappedArea);
    const CartridgeKeys keys = *cartridge_keys(header, kSwappedArea);

    const CartridgeRecord *const row = find_cartridge(keys.crc1, keys.crc2, keys.gameCode);
    if (!row)
        return 0;
    info.title = QString::fromUtf8(row->title);
    info.year = QString::fromUtf8(row->year);
    info.publisher = QString::fromUtf8(row->publisher);
    info.altName = QString::fromUtf8(row->altName);
    info.serial = QString::fromUtf8(row->serial);
    info.noIntroName = row->noIntroName ? QString::fromUtf8(row->noIntroName) : QString();
    info.romSize = row->romSize;
    info.saveSize = row->saveSize;
    info.saveType = row->saveType;
    return row->romSize;
}
