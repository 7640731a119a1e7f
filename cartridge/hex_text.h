#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Numbers and bytes in hexadecimal, as every message and report shows them: upper-case digits
// at a fixed width.

// "DCBC50D1": 8 digits.
QString hex32(uint32_t value);
// "0x10800000": an address or an offset, 8 digits after "0x".
QString hex_address(uint32_t value);
// "80 37 12 40": two digits a byte, separated by blanks.
QString hex_bytes(const uint8_t *bytes, std::size_t count);
