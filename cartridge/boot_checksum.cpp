/*
 * Names the boot chip (CIC) by a CRC-32 of the boot code, replays that chip's boot checksum over
 * the ROM range, and compares the two words it yields with the two stored in the header at 0x10
 * and 0x14. check_header_checksum chains these steps. When no CRC matches, detection is
 * default-built and the checksum is computed with that variant.
 */
#include "cartridge/boot_checksum.h"

#include "cartridge/rom_header.h"

#include <zlib.h>

namespace {

uint32_t readBig32(const uint8_t *p)
{
    return read_big_endian32(p, 0);
}

uint32_t rotateLeft(uint32_t value, uint32_t count)
{
    count &= 31;
    // Shifting a 32-bit value by 32 is undefined, so a count of zero returns the value as is; for
    // example, 0x80000001 rotated by 1 gives 0x00000003.
    return count == 0 ? value : (value << count) | (value >> (32 - count));
}

struct CicBootCode {
    uint32_t crc;
    CicVariant variant;
};

// Matched against the CRC-32 of the bytes from BootCodeBegin up to BootCodeEnd.
constexpr CicBootCode KnownBootCodes[] = {
    {0x6170A4A1, CicVariant::Cic6101},
    {0x90BB6CB5, CicVariant::Cic6102},
    {0x009E9EA3, CicVariant::Cic7102},
    {0x0B050EE0, CicVariant::Cic6103},
    {0x98BC2C86, CicVariant::Cic6105},
    {0xACC8580A, CicVariant::Cic6106},
};

// 6105 mixes in a 256-byte table from its boot code instead of the running rotation sum.
constexpr std::size_t Cic6105TableOffset = 0x750;

} // namespace

QString cic_name(CicVariant variant)
{
    switch (variant) {
    case CicVariant::Cic6101: return QStringLiteral("CIC-6101");
    case CicVariant::Cic6102: return QStringLiteral("CIC-6102");
    case CicVariant::Cic7102: return QStringLiteral("CIC-7102");
    case CicVariant::Cic6103: return QStringLiteral("CIC-6103");
    case CicVariant::Cic6105: return QStringLiteral("CIC-6105");
    case CicVariant::Cic6106: return QStringLiteral("CIC-6106");
    }
    return QString();
}

uint32_t cic_seed(CicVariant variant)
{
    switch (variant) {
    case CicVariant::Cic6103: return 0xA3886759;
    case CicVariant::Cic6105: return 0xDF26F436;
    case CicVariant::Cic6106: return 0x1FEA617A;
    case CicVariant::Cic6101:
    case CicVariant::Cic6102:
    case CicVariant::Cic7102: break;
    }
    // Shared by 6101, 6102 and 7102, and returned for any value outside the switch.
    return 0xF8CA4DDC;
}

CicDetection detect_cic(const uint8_t *rom, std::size_t size)
{
    // A null or too-short ROM yields a default detection, not a match.
    if (rom == nullptr || size < BootCodeEnd)
        return {};
    const uint32_t crc = uint32_t(crc32_z(0, rom + BootCodeBegin, BootCodeEnd - BootCodeBegin));
    for (const CicBootCode &known : KnownBootCodes) {
        if (known.crc == crc)
            return {known.variant, true};
    }
    return {};
}

std::optional<BootCheckValues> compute_boot_checksum(const uint8_t *rom, std::size_t size,
                                                     CicVariant variant)
{
    if (rom == nullptr || size < BootChecksumEnd)
        return std::nullopt;

    // Register names follow the boot code; every sum wraps at 32 bits.
    const uint32_t seed = cic_seed(variant);
    uint32_t a3 = seed, t2 = seed, t3 = seed, s0 = seed, a2 = seed, t4 = seed;
    for (std::size_t offset = BootChecksumBegin; offset < BootChecksumEnd; offset += 4) {
        const uint32_t d = readBig32(rom + offset);
        const uint32_t r = rotateLeft(d, d);
        // The sum is smaller than a3 exactly when adding d wrapped past 32 bits, so t2 counts
        // carries; this test must come before a3 is updated.
        if (a3 + d < a3)
            ++t2;
        a3 += d;
        t3 ^= d;
        s0 += r;
        // This reads the already updated a3.
        a2 ^= (a2 > d) ? r : (a3 ^ d);
        if (variant == CicVariant::Cic6105)
            t4 += d ^ readBig32(rom + Cic6105TableOffset + (offset & 0xFF));
        else
            t4 += d ^ s0;
    }

    switch (variant) {
    case CicVariant::Cic6103: return BootCheckValues{(a3 ^ t2) + t3, (s0 ^ a2) + t4};
    case CicVariant::Cic6106: return BootCheckValues{(a3 * t2) + t3, (s0 * a2) + t4};
    default: return BootCheckValues{a3 ^ t2 ^ t3, s0 ^ a2 ^ t4};
    }
}

std::optional<BootCheckValues> header_check_values(const uint8_t *rom, std::size_t size)
{
    if (rom == nullptr || size < 0x18)
        return std::nullopt;
    return BootCheckValues{readBig32(rom + 0x10), readBig32(rom + 0x14)};
}

HeaderChecksumResult check_header_checksum(const uint8_t *rom, std::size_t size)
{
    HeaderChecksumResult result;
    result.cic = detect_cic(rom, size);
    const std::optional<BootCheckValues> computed =
        compute_boot_checksum(rom, size, result.cic.variant);
    // A ROM too short for the checksum keeps its detection but leaves computed, stored and status
    // at their defaults.
    if (!computed)
        return result;
    result.computed = *computed;
    result.stored = *header_check_values(rom, size);
    result.status = result.computed == result.stored ? HeaderChecksumResult::Status::Ok
                                                     : HeaderChecksumResult::Status::Mismatch;
    return result;
}
