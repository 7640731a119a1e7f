#pragma once

#include <QString>
#include <array>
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
// Two cartridges are the same as far as a header tells when all three agree.
struct CartridgeKeys {
    uint32_t crc1 = 0;
    uint32_t crc2 = 0;
    uint32_t gameCode = 0;   // first character in the most significant byte

    bool sameCheckValues(const CartridgeKeys &other) const
    {
        return crc1 == other.crc1 && crc2 == other.crc2;
    }
    bool operator==(const CartridgeKeys &other) const
    {
        return sameCheckValues(other) && gameCode == other.gameCode;
    }
    bool operator!=(const CartridgeKeys &other) const { return !(*this == other); }
};

// The first 0x40 bytes of a ROM in native order: a header that came 16-bit swapped is turned
// around, one in any other order is taken as it stands (its fields then read as garbage, and
// order() says so).
class RomHeader {
public:
    // Nothing when fewer than kRomHeaderSize bytes are given.
    static std::optional<RomHeader> read(const uint8_t *data, std::size_t size);

    // The order the bytes came in.
    RomByteOrder order() const { return order_; }
    // Native or 16-bit swapped: the fields mean what they say.
    bool orderKnown() const
    {
        return order_ == RomByteOrder::Native || order_ == RomByteOrder::Swapped16;
    }

    uint32_t crc1() const { return read_big_endian32(bytes_.data(), 0x10); }
    uint32_t crc2() const { return read_big_endian32(bytes_.data(), 0x14); }
    // 0x3B..0x3E: media type, game id and region letter ("NGEE").
    uint32_t gameCode() const { return read_big_endian32(bytes_.data(), 0x3B); }
    uint8_t regionCode() const { return bytes_[0x3E]; }
    int version() const { return bytes_[0x3F]; }
    CartridgeKeys keys() const { return {crc1(), crc2(), gameCode()}; }
    // The internal name at 0x20..0x33: printable ASCII only (the header comes from the
    // cartridge), the padding around it removed and runs of blanks made one.
    QString name() const;
    // The game code as its four characters, non-printable ones left out.
    QString gameCodeText() const;

private:
    RomHeader() = default;

    std::array<uint8_t, kRomHeaderSize> bytes_{};
    RomByteOrder order_ = RomByteOrder::Unknown;
};

// The keys of a header in native or 16-bit swapped order (any other order: as it stands);
// nothing when it is shorter than the header.
std::optional<CartridgeKeys> cartridge_keys(const uint8_t *rom, std::size_t size);

// Puts the first `size` bytes of a 16-bit swapped header into native order in place; other
// orders are left as they are.
void fix_swapped_header(uint8_t *data, std::size_t size);
