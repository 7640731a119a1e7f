/*
 * Reads the first 0x40 bytes of an N64 ROM into a RomHeader. It records the byte order from the
 * first word and turns a 16-bit swapped copy into native order, so the accessors read fields
 * big-endian. Text fields keep only printable ASCII. cartridge_keys combines the read and the key
 * extraction for a raw buffer.
 */
#include "cartridge/rom_header.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kNameOffset = 0x20;
constexpr std::size_t kNameLength = 20;
constexpr std::size_t kGameCodeOffset = 0x3B;
constexpr std::size_t kGameCodeLength = 4;

bool printable(uint8_t byte)
{
    return byte >= 0x20 && byte < 0x7F;
}

QString printableText(const uint8_t *bytes, std::size_t count)
{
    QString text;
    for (std::size_t i = 0; i < count; ++i)
        if (printable(bytes[i]))
            text += QLatin1Char(char(bytes[i]));
    return text;
}

} // namespace

RomByteOrder rom_byte_order(const uint8_t *data, std::size_t size)
{
    if (!data || size < 4)
        return RomByteOrder::Unknown;
    // The first word is read big-endian whatever order the data came in, so each order shows its
    // own constant. For example, native bytes 80 37 12 40 read as 0x80371240.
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

std::optional<RomHeader> RomHeader::read(const uint8_t *data, std::size_t size)
{
    if (!data || size < kRomHeaderSize)
        return std::nullopt;
    RomHeader header;
    // The swap below works on this copy, so the caller's buffer stays as given.
    std::copy(data, data + kRomHeaderSize, header.bytes_.begin());
    header.order_ = rom_byte_order(data, size);
    // A header that starts 37 80 is turned around, whatever follows.
    fix_swapped_header(header.bytes_.data(), header.bytes_.size());
    return header;
}

QString RomHeader::name() const
{
    return printableText(bytes_.data() + kNameOffset, kNameLength).simplified();
}

QString RomHeader::gameCodeText() const
{
    return printableText(bytes_.data() + kGameCodeOffset, kGameCodeLength).trimmed();
}

std::optional<CartridgeKeys> cartridge_keys(const uint8_t *rom, std::size_t size)
{
    const std::optional<RomHeader> header = RomHeader::read(rom, size);
    if (!header)
        return std::nullopt;
    return header->keys();
}

void fix_swapped_header(uint8_t *data, std::size_t size)
{
    if (!data || size < 2 || data[0] != 0x37 || data[1] != 0x80)
        return;
    // Swaps byte pairs, and an odd last byte stays where it is. For example, size 5 swaps bytes
    // 0–1 and 2–3 and leaves byte 4.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        std::swap(data[i], data[i + 1]);
}
