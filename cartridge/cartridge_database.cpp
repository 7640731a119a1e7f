#include "cartridge/cartridge_database.h"

namespace {

bool hasKeys(const CartridgeRecord &row, uint32_t crc1, uint32_t crc2)
{
    return row.headerCrc1 == crc1 && row.headerCrc2 == crc2;
}

} // namespace

const CartridgeRecord *find_cartridge(uint32_t crc1, uint32_t crc2)
{
    const CartridgeRecord *const begin = CartridgeDatabase::rows();
    const CartridgeRecord *const end = begin + CartridgeDatabase::rowCount();
    for (const CartridgeRecord *row = begin; row != end; ++row) {
        if (hasKeys(*row, crc1, crc2))
            return row;
    }
    return nullptr;
}

const CartridgeRecord *find_cartridge(uint32_t crc1, uint32_t crc2, uint32_t gameCode)
{
    const CartridgeRecord *const first = find_cartridge(crc1, crc2);
    if (!first)
        return nullptr;
    const CartridgeRecord *const end = CartridgeDatabase::rows() + CartridgeDatabase::rowCount();
    for (const CartridgeRecord *row = first; row != end; ++row) {
        if (hasKeys(*row, crc1, crc2) && row->gameCode == gameCode)
            return row;
    }
    return first;
}
