/*
 * Computes CRC-16/XMODEM bit by bit, most significant bit first, over all but the last two bytes,
 * where a block stores the result.
 */
#include "sim/reader_protocol.h"

namespace sim {

uint16_t xmodem_crc16(const uint8_t *data, std::size_t length)
{
    uint16_t crc = 0;
    for (std::size_t i = 0; i + 2 < length; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

} // namespace sim
