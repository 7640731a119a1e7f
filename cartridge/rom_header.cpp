#include "cartridge/rom_header.h"

#include <utility>

RomByteOrder rom_byte_order(const uint8_t *data, std::size_t size)
{
    if (!data || size < 4)
        return RomByteOrder::Unknown;
    const uint32_t first = read_big_endian32(data, 0);
    switch (first) {
    case 0x80371240:
        return RomByteOrder::Native;
    case 0x37804012:
        return RomByteOrder::Swapped16;
    case 0x40123780:
        return RomByteOrder::Little32;
    default:
        return RomByteOrder::Unknown;
    }
}

uint32_t read_big_endian32(const uint8_t *data, std::size_t offset)
{
    const uint8_t *p = data + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::optional<CartridgeKeys> cartridge_keys(const uint8_t *rom, std::size_t size)
{
    if (!rom || size < kRomHeaderSize)
        return std::nullopt;
    return CartridgeKeys{read_big_endian32(rom, 0x10), read_big_endian32(rom, 0x14),
                         read_big_endian32(rom, 0x3B)};
}

void fix_swapped_header(uint8_t *data, std::size_t size)
{
    if (!data || size < 2 || data[0] != 0x37 || data[1] != 0x80)
        return;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        std::swap(data[i], data[i + 1]);
}
