#include "device/transport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "device/platform/platform_io.h"

namespace {

constexpr uint32_t kMarkerProbeOffset = 0x8000;
constexpr uint32_t kBounceSize = sizeof(DeviceSession::bounce_buffer);
constexpr std::size_t kFirmwareTextLength = 16;
constexpr std::size_t kLabelCapacity = 19; // 18 characters and a NUL

constexpr const char *kCommandFile = "CMD.CMD";
constexpr const char *kDumpFile = "DUMP.ROM";
constexpr const char *kMarkerFile = "K-DRIVER.DMP";

constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        table[i] = static_cast<uint16_t>(crc & 0xFFFF);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063,
              "CRC-16/XMODEM table");

std::string devicePath(const char *fileName)
{
    return device_session().drive_root + "/" + fileName;
}

// "a:".."c:" all name the first candidate volume, "d:" the second, and so on. A null start or
// any other first character (upper case included) starts at the first one as well.
std::size_t startIndex(const char *start)
{
    if (!start || start[0] < 'a' || start[0] > 'z')
        return 0;
    return start[0] <= 'c' ? 0 : static_cast<std::size_t>(start[0] - 'c');
}

void storeLabel(DeviceSession &session, const std::string &label)
{
    std::memset(session.volume_label, 0, sizeof session.volume_label);
    std::memcpy(session.volume_label, label.data(), std::min(label.size(), kLabelCapacity - 1));
}

} // namespace

bool find_device(const char *start)
{
    DeviceSession &session = device_session();
    session.drive_root.clear();
    const std::vector<std::string> volumes = platform::platform_io().candidate_volumes();
    for (std::size_t i = startIndex(start); i < volumes.size(); ++i) {
        session.drive_root = volumes[i];
        storeLabel(session, platform::platform_io().volume_label(session.drive_root));
        const std::string marker = devicePath(kMarkerFile);
        if (read_file_at(marker.c_str(), session.bounce_buffer, kBounceSize, kMarkerProbeOffset)
            != 0) {
            std::memcpy(session.firmware_text, session.bounce_buffer, kFirmwareTextLength);
            return true;
        }
    }
    return false;
}

uint32_t read_file_at(const char *path, uint8_t *buffer, uint32_t length, uint32_t offset)
{
    if (!path || !buffer)
        return 0;
    return platform::platform_io().read_uncached(path, buffer, length, offset);
}

uint32_t write_whole_file(const char *path, const uint8_t *buffer, uint32_t length)
{
    if (!path || (!buffer && length != 0))
        return 0;
    return platform::platform_io().write_whole_synced(path, buffer, length);
}

uint16_t block_crc16(const uint8_t *block, uint32_t length)
{
    uint16_t crc = 0;
    for (uint32_t i = 0; i + 2 < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ block[i]) & 0xFF]);
    return crc;
}

uint32_t send_blocks(uint8_t *blocks, uint32_t length)
{
    for (uint32_t p = 0; p + kCommandBlockSize <= length; p += kCommandBlockSize) {
        uint8_t *block = blocks + p;
        block[0] = kBlockMarker;
        const uint16_t crc = block_crc16(block, kCommandBlockSize);
        block[kCommandBlockSize - 2] = static_cast<uint8_t>(crc >> 8);
        block[kCommandBlockSize - 1] = static_cast<uint8_t>(crc & 0xFF);
    }
    static const uint8_t kNothing = 0;
    const std::string path = devicePath(kCommandFile);
    return write_whole_file(path.c_str(), length ? blocks : &kNothing, length);
}

uint32_t read_dump_at(uint32_t offset, uint8_t *buffer, uint32_t length)
{
    if (!buffer)
        return 0;
    DeviceSession &session = device_session();
    const std::string path = devicePath(kDumpFile);
    if (length >= kBounceSize)
        return read_file_at(path.c_str(), buffer, length, offset);

    const uint32_t got = read_file_at(path.c_str(), session.bounce_buffer, kBounceSize, offset);
    const uint32_t delivered = std::min(got, length);
    std::memcpy(buffer, session.bounce_buffer, delivered);
    return delivered;
}

void get_device_label(char *out)
{
    if (out)
        std::memcpy(out, device_session().volume_label, sizeof DeviceSession::volume_label);
}

void get_device_firmware(char *out)
{
    if (out)
        std::memcpy(out, device_session().firmware_text, sizeof DeviceSession::firmware_text);
}
