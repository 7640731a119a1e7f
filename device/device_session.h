#pragma once

#include <cstdint>
#include <string>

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
};

DeviceSession &device_session();
