#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

// The N64 ROM header: byte order, the keys the cartridge table is searched by, and the fields
// shown to the user. Everything that reads the header reads it here.

constexpr std::size_t kRomHeaderSize = 0x40;

enum class RomByteOrder {
    Native,     // 80 37 12 40: big-endian, as the cartridge bus delivers it
    Swapped16,  // 37 80 40 12: each 16-bit word's bytes swapped
    Little32,   // 40 12 37 80: each 32-bit word little-endian
    Unknown,
};

// The byte order by the first word; Unknown for fewer than 4 bytes or any other value.
RomByteOrder rom_byte_order(const uint8_t *data, std::size_t size);

// The big-endian 32-bit value at `offset` of native-order data.
uint32_t read_big_endian32(const uint8_t *data, std::size_t offset);

// What the cartridge table is searched by: the header's two check values and its game code.
struct CartridgeKeys {
    uint32_t crc1 = 0;
    uint32_t crc2 = 0;
    uint32_t gameCode = 0;   // first character in the most significant byte
};

// The keys as stored in native-order data; nothing when it is shorter than the header.
std::optional<CartridgeKeys> cartridge_keys(const uint8_t *rom, std::size_t size);

// Puts the first `size` bytes of a 16-bit swapped header into native order in place; other
// orders are left as they are.
void fix_swapped_header(uint8_t *data, std::size_t size);
