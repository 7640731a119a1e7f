/*
 * Fills a CartridgeInfo from the cartridge table row that matches a header's keys. The raw-byte
 * overload first puts a 16-bit swapped buffer into native order in place, then reads the header
 * from it.
 */
#include "cartridge/cartridge_info.h"

#include "cartridge/cartridge_database.h"

namespace {

// A 16-bit swapped header is searched by its native-order keys.
constexpr std::size_t kSwappedArea = 256;

} // namespace

int32_t identify_cartridge(const RomHeader &header, CartridgeInfo &info)
{
    const CartridgeRecord *const row = find_cartridge(header.keys());
    // When no row matches, info is left untouched and 0 is returned, so a zero tells the caller
    // the cartridge is unknown.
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

int32_t identify_cartridge(uint8_t *header, CartridgeInfo &info)
{
    fix_swapped_header(header, kSwappedArea);
    return identify_cartridge(*RomHeader::read(header, kSwappedArea), info);
}
