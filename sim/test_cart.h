#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// What a made test cartridge looks like. The image is big-endian (.z64), starts with the
// byte-order marker 80 37 12 40 and holds deterministic content derived from `seed`.
struct CartSpec {
    uint32_t size = 1u << 20;                  // raised to 4 KiB (header and boot code) if less
    std::string title = "N64 TEST CARTRIDGE";  // up to 20 bytes, padded with spaces
    std::string game_code = "NTSE";            // media type, two-character id, region
    uint8_t version = 0;
    int cic = 6102;                            // boot code and check value algorithm
    std::optional<uint32_t> crc1;              // forced check values; computed when unset
    std::optional<uint32_t> crc2;
    uint32_t seed = 0x4E363421;
};

struct CheckValues {
    uint32_t crc1 = 0;
    uint32_t crc2 = 0;
};

constexpr std::size_t kHeaderSize = 0x40;
constexpr std::size_t kBootCodeEnd = 0x1000;

// 6101 6102 6103 6105 6106 7101 7102 7103 7105 7106.
bool is_known_cic(int cic);
// The CRC-32 of bytes 0x40..0xFFF that tells the boot code of `cic` apart; 0 when unknown.
uint32_t boot_code_crc32(int cic);
// IEEE CRC-32 (reflected, as zip uses).
uint32_t crc32(const uint8_t *data, std::size_t length);

// The boot check values the console's boot code computes over 0x1000..0x100FFF. Bytes past the
// end of a short image count as the open bus reads them (each 16-bit word is the low half of
// its address).
CheckValues boot_check_values(const std::vector<uint8_t> &rom, int cic);

// Builds the image. An unknown CIC counts as 6102.
std::vector<uint8_t> make_cart(const CartSpec &cartSpec);

} // namespace sim
