#pragma once

#include <cstddef>
#include <cstdint>

#include "cartridge/rom_header.h"

// One row of the built-in cartridge table. Texts are UTF-8, never null (empty when unknown).
struct CartridgeRecord {
    int32_t romSize;
    uint32_t headerCrc1;
    uint32_t headerCrc2;
    uint32_t extraCheck;
    uint32_t gameCode;   // first character in the most significant byte ("NGEE" = 0x4E474545)
    const char *title;
    int32_t saveType;    // SaveType code
    int32_t saveSize;    // bytes; 0 without save memory
    const char *note;
    const char *year;
    const char *publisher;
    const char *altName;
    const char *serial;
    const char *sha1;    // SHA-1 of the whole big-endian ROM, 40 upper-case hex digits
    const char *noIntroName;   // the dump's name in the No-Intro set, or empty
};

// The header keys a row is found by.
inline CartridgeKeys cartridge_record_keys(const CartridgeRecord &row)
{
    return {row.headerCrc1, row.headerCrc2, row.gameCode};
}

namespace CartridgeDatabase {

// All rows, in table order.
const CartridgeRecord *rows();
std::size_t rowCount();

} // namespace CartridgeDatabase

// First row in table order whose two header check values match; nullptr when none does.
const CartridgeRecord *find_cartridge(uint32_t crc1, uint32_t crc2);

// As above, but among the rows with the key pair prefers the first whose game code equals
// `gameCode`; with none equal, the first row with the pair.
const CartridgeRecord *find_cartridge(uint32_t crc1, uint32_t crc2, uint32_t gameCode);
const CartridgeRecord *find_cartridge(const CartridgeKeys &keys);
