#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

// The N64 boot check values: at power-on the console's boot code sums the first MiB of the ROM
// after the boot code (0x1000..0x100FFF) with a seed from the cartridge's lock-out chip (CIC)
// and compares the result with the two values in the header at 0x10 and 0x14.

constexpr std::size_t BootCodeBegin = 0x40;
constexpr std::size_t BootCodeEnd = 0x1000;
constexpr std::size_t BootChecksumBegin = 0x1000;
constexpr std::size_t BootChecksumEnd = 0x101000;   // an image must hold this many bytes

// Lock-out chip variants that differ in seed or algorithm. The x10y twins share their code:
// 7101 boots like 6102, 7103 like 6103, 7105 like 6105, 7106 like 6106.
enum class CicVariant { Cic6101, Cic6102, Cic7102, Cic6103, Cic6105, Cic6106 };

// "CIC-6102" and so on.
QString cic_name(CicVariant variant);
uint32_t cic_seed(CicVariant variant);

struct CicDetection {
    CicVariant variant = CicVariant::Cic6102;
    bool recognised = false;   // false: unknown boot code, checked with 6102's algorithm
};

// Tells the chip from the CRC-32 of the boot code at 0x40..0xFFF. An image too short to hold the
// boot code, or one with an unknown boot code, gives 6102 and recognised = false.
CicDetection detect_cic(const uint8_t *rom, std::size_t size);

struct BootCheckValues {
    uint32_t first = 0;    // header 0x10..0x13
    uint32_t second = 0;   // header 0x14..0x17

    bool operator==(const BootCheckValues &other) const
    {
        return first == other.first && second == other.second;
    }
    bool operator!=(const BootCheckValues &other) const { return !(*this == other); }
};

// The check values the boot code computes for `variant`; nothing when the image is shorter than
// BootChecksumEnd.
std::optional<BootCheckValues> compute_boot_checksum(const uint8_t *rom, std::size_t size,
                                                     CicVariant variant);

// The two values stored in the header; nothing when the image is shorter than 0x18 bytes.
std::optional<BootCheckValues> header_check_values(const uint8_t *rom, std::size_t size);

// Recomputes the check values for the detected chip and compares them with the header.
struct HeaderChecksumResult {
    enum class Status { Ok, Mismatch, TooShort };
    Status status = Status::TooShort;
    CicDetection cic;
    BootCheckValues computed;   // valid unless TooShort
    BootCheckValues stored;     // valid unless TooShort
};
HeaderChecksumResult check_header_checksum(const uint8_t *rom, std::size_t size);
