/*
 * Finds rows of the built-in cartridge table by header keys with a linear scan in table order; the
 * forms that take a game code look up the check-value pair first, then search onward from that row
 * for a row whose keys all match, falling back to the pair's first row.
 */
#include "cartridge/cartridge_database.h"

const CartridgeRecord *find_cartridge(uint32_t crc1, uint32_t crc2)
{
    const CartridgeKeys keys{crc1, crc2, 0};
    const CartridgeRecord *const begin = CartridgeDatabase::rows();
    const CartridgeRecord *const end = begin + CartridgeDatabase::rowCount();
    for (const CartridgeRecord *row = begin; row != end; ++row) {
        if (cartridge_record_keys(*row).sameCheckValues(keys))
            return row;
    }
    return nullptr;
}

const CartridgeRecord *find_cartridge(const CartridgeKeys &keys)
{
    const CartridgeRecord *const first = find_cartridge(keys.crc1, keys.crc2);
    if (!first)
        return nullptr;
    const CartridgeRecord *const end = CartridgeDatabase::rows() + CartridgeDatabase::rowCount();
    for (const CartridgeRecord *row = first; row != end; ++row) {
        if (cartridge_record_keys(*row) == keys)
            return row;
    }
    // No later row matches all three keys, so the first row with the pair still identifies the
    // cartridge.
    return first;
}

const CartridgeRecord *find_cartridge(uint32_t crc1, uint32_t crc2, uint32_t gameCode)
{
    return find_cartridge(CartridgeKeys{crc1, crc2, gameCode});
}
