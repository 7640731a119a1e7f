#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The process-wide record of the reader's drive, filled by find_device().
struct DeviceSession {
    // Mount point of the reader's volume. Linux mount points do not fit the 20 bytes a drive
    // letter needed, so this is a string.
    std::string drive_root;
    // First 16 bytes of the marker's firmware area; bytes 16..19 stay zero.
    char firmware_text[20] = {};
    // Volume label, at most 18 bytes and a NUL; byte 19 stays zero.
    char volume_label[20] = {};
    // Receives the marker probe and every DUMP.ROM read shorter than 1024 bytes.
    alignas(4096) uint8_t bounce_buffer[1024] = {};

    // The part of the last DUMP.ROM transfer into bounce_buffer that nobody asked for yet:
    // bounce_buffer[pending_begin, pending_end). The reader's stream has already moved past
    // these bytes, so they are the next ones a continuing read hands over. Any command sent
    // to the reader, and every search, discards them.
    uint32_t pending_begin = 0;
    uint32_t pending_end = 0;
    // Cartridge bus address of bounce_buffer[pending_begin], as cart_read numbers its reads.
    uint32_t pending_address = 0;

    // The volumes the last find_device probed, in search order.
    std::vector<std::string> searched_volumes;
};

DeviceSession &device_session();
