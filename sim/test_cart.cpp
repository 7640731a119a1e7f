/*
 * Builds deterministic big-endian test cartridge images and computes the values the console's boot
 * code checks. make_cart writes a header and fills the boot code area with xorshift output. It
 * then patches the last four bytes so the area's CRC-32 equals the chosen CIC's value. Next it
 * fills the rest from the seed, and finally stores check values that boot_check_values derives by
 * rerunning the boot checksum over 0x1000..0x100FFF. The CRC helpers share one lazily built table.
 */
#include "sim/test_cart.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr uint32_t kChecksumStart = 0x1000;
constexpr uint32_t kChecksumLength = 0x100000;
constexpr uint32_t kCic6105Table = 0x750;

struct CicInfo {
    int cic;
    uint32_t seed;
    uint32_t bootCrc;
};

constexpr std::array<CicInfo, 10> kCics = {{
        {6101, 0xF8CA4DDC, 0x6170A4A1},
        {6102, 0xF8CA4DDC, 0x90BB6CB5},
        {6103, 0xA3886759, 0x0B050EE0},
        {6105, 0xDF26F436, 0x98BC2C86},
        {6106, 0x1FEA617A, 0xACC8580A},
        {7101, 0xF8CA4DDC, 0x90BB6CB5},
        {7102, 0xF8CA4DDC, 0x009E9EA3},
        {7103, 0xA3886759, 0x0B050EE0},
        {7105, 0xDF26F436, 0x98BC2C86},
        {7106, 0x1FEA617A, 0xACC8580A},
}};

const CicInfo &cicInfo(int cic)
{
    const auto it = std::find_if(kCics.begin(), kCics.end(),
                                 [cic](const CicInfo &c) { return c.cic == cic; });
    // An unknown CIC falls back to the second entry, 6102.
    return it != kCics.end() ? *it : kCics[1];
}

std::array<uint32_t, 256> makeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

const std::array<uint32_t, 256> &crc32Table()
{
    static const std::array<uint32_t, 256> table = makeCrc32Table();
    return table;
}

uint32_t crc32Update(uint32_t reg, const uint8_t *data, std::size_t length)
{
    const auto &table = crc32Table();
    for (std::size_t i = 0; i < length; ++i)
        reg = table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

// The four bytes that, appended to data whose CRC register is `reg`, turn it into `wanted`.
std::array<uint8_t, 4> crc32Patch(uint32_t reg, uint32_t wanted)
{
    const auto &table = crc32Table();
    std::array<uint8_t, 256> byTopByte{};
    for (uint32_t i = 0; i < 256; ++i)
        byTopByte[table[i] >> 24] = static_cast<uint8_t>(i);
    uint32_t t = wanted;
    // Each pass undoes one byte step of the CRC, running the register backwards from wanted. After
    // four passes, XOR with reg gives the four data bytes.
    for (int i = 0; i < 4; ++i) {
        const uint8_t j = byTopByte[t >> 24];
        t = ((t ^ table[j]) << 8) | j;
    }
    const uint32_t patch = t ^ reg;
    return {uint8_t(patch), uint8_t(patch >> 8), uint8_t(patch >> 16), uint8_t(patch >> 24)};
}

uint32_t rotl(uint32_t v, uint32_t n)
{
    n &= 31;
    // A shift of 32 is undefined, so a rotation by 0 returns v unchanged.
    return n ? (v << n) | (v >> (32 - n)) : v;
}

uint8_t romByte(const std::vector<uint8_t> &rom, uint32_t offset)
{
    if (offset < rom.size())
        return rom[offset];
    // Past the image, offset 0x123457 gives the word 0x3456, and this odd byte gives 0x56.
    const uint32_t word = offset & 0xFFFE; // open bus
    return static_cast<uint8_t>((offset & 1) ? word & 0xFF : word >> 8);
}

uint32_t romWord(const std::vector<uint8_t> &rom, uint32_t offset)
{
    return uint32_t(romByte(rom, offset)) << 24 | uint32_t(romByte(rom, offset + 1)) << 16
            | uint32_t(romByte(rom, offset + 2)) << 8 | romByte(rom, offset + 3);
}

void putBe32(std::vector<uint8_t> &image, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// xorshift32: small, fast and the same on every machine.
class Filler {
public:
    explicit Filler(uint32_t seed) : state_(seed ? seed : 0x9E3779B9) {}
    uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    void fill(std::vector<uint8_t> &image, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; i += 4) {
            const uint32_t v = next();
            for (std::size_t k = 0; k < 4 && i + k < to; ++k)
                image[i + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
        }
    }

private:
    uint32_t state_;
};

} // namespace

bool is_known_cic(int cic)
{
    return std::any_of(kCics.begin(), kCics.end(), [cic](const CicInfo &c) { return c.cic == cic; });
}

uint32_t boot_code_crc32(int cic)
{
    return is_known_cic(cic) ? cicInfo(cic).bootCrc : 0;
}

uint32_t crc32(const uint8_t *data, std::size_t length)
{
    return crc32Update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

CheckValues boot_check_values(const std::vector<uint8_t> &rom, int cic)
{
    const uint32_t seed = cicInfo(cic).seed;
    const int family = cic % 1000; // 101, 102, 103, 105, 106
    uint32_t a3 = seed, t2 = seed, t3 = seed, s0 = seed, a2 = seed, t4 = seed;
    for (uint32_t i = 0; i < kChecksumLength / 4; ++i) {
        const uint32_t d = romWord(rom, kChecksumStart + 4 * i);
        const uint32_t r = rotl(d, d & 31);
        // An unsigned sum smaller than a3 means it wrapped, so t2 counts the carries.
        if (a3 + d < a3)
            ++t2;
        a3 += d;
        t3 ^= d;
        s0 += r;
        a2 ^= (a2 > d) ? r : (a3 ^ d); // a word equal to a2 takes the a3 branch, as the boot code does
        if (family == 105)
            t4 += d ^ romWord(rom, kCic6105Table + 4 * (i & 0x3F));
        else
            t4 += d ^ s0;
    }
    if (family == 103)
        return {(a3 ^ t2) + t3, (s0 ^ a2) + t4};
    if (family == 106)
        return {(a3 * t2) + t3, (s0 * a2) + t4};
    return {a3 ^ t2 ^ t3, s0 ^ a2 ^ t4};
}

std::vector<uint8_t> make_cart(const CartSpec &cartSpec)
{
    const int cic = is_known_cic(cartSpec.cic) ? cartSpec.cic : 6102;
    // Grown to at least 4 KiB so that the header and boot code always fit.
    std::vector<uint8_t> image(std::max<std::size_t>(cartSpec.size, kBootCodeEnd), 0);

    putBe32(image, 0x00, 0x80371240); // byte-order marker and PI settings
    putBe32(image, 0x04, 0x0000000F); // clock rate
    putBe32(image, 0x08, 0x80000400); // boot address
    putBe32(image, 0x0C, 0x0000144B); // library release
    // The 20 title bytes at 0x20..0x33 are pre-filled with spaces, so a shorter title is
    // space-padded.
    std::fill(image.begin() + 0x20, image.begin() + 0x34, ' ');
    std::copy_n(cartSpec.title.begin(), std::min<std::size_t>(cartSpec.title.size(), 20),
                image.begin() + 0x20);
    std::copy_n(cartSpec.game_code.begin(), std::min<std::size_t>(cartSpec.game_code.size(), 4),
                image.begin() + 0x3B);
    image[0x3F] = cartSpec.version;

    // Boot code: filler whose last four bytes make its CRC-32 that of the chosen CIC.
    Filler filler(cartSpec.seed ^ static_cast<uint32_t>(cic));
    filler.fill(image, kHeaderSize, kBootCodeEnd - 4);
    const uint32_t reg = crc32Update(0xFFFFFFFFu, image.data() + kHeaderSize,
                                     kBootCodeEnd - 4 - kHeaderSize);
    // wanted is given before the final XOR that crc32 applies, so it is the register value the CRC
    // must end on.
    const auto patch = crc32Patch(reg, cicInfo(cic).bootCrc ^ 0xFFFFFFFFu);
    std::copy(patch.begin(), patch.end(), image.begin() + kBootCodeEnd - 4);

    Filler content(cartSpec.seed);
    content.fill(image, kBootCodeEnd, image.size());

    // The costly checksum pass is skipped only when both values are forced.
    const CheckValues computed = (cartSpec.crc1 && cartSpec.crc2) ? CheckValues{} : boot_check_values(image, cic);
    putBe32(image, 0x10, cartSpec.crc1.value_or(computed.crc1));
    putBe32(image, 0x14, cartSpec.crc2.value_or(computed.crc2));
    return image;
}

} // namespace sim
