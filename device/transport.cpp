#include "device/transport.h"

#include <algorithm>
#include <array>
#include <cerrno>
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

// The cause of the last device call's failure on this thread (see device_last_error).
thread_local int lastDeviceError = 0;

// Probes one volume for the marker; on success the firmware text holds exactly the bytes the
// probe read, never bytes left over from an earlier one.
bool probeMarker(DeviceSession &session)
{
    std::memset(session.bounce_buffer, 0, kBounceSize);
    const std::string marker = devicePath(kMarkerFile);
    const uint32_t got =
            read_file_at(marker.c_str(), session.bounce_buffer, kBounceSize, kMarkerProbeOffset);
    if (got == 0)
        return false;
    std::memset(session.firmware_text, 0, sizeof session.firmware_text);
    std::memcpy(session.firmware_text, session.bounce_buffer,
                std::min<std::size_t>(got, kFirmwareTextLength));
    return true;
}

uint32_t pendingCount(const DeviceSession &session)
{
    return session.pending_end - session.pending_begin;
}

// Hands over up to length pending bytes.
uint32_t takePending(DeviceSession &session, uint8_t *buffer, uint32_t length)
{
    const uint32_t n = std::min(length, pendingCount(session));
    std::memcpy(buffer, session.bounce_buffer + session.pending_begin, n);
    session.pending_begin += n;
    session.pending_address += n;
    if (session.pending_begin == session.pending_end)
        discard_pending_dump();
    return n;
}

// One transfer of DUMP.ROM. A piece shorter than the bounce buffer is read as a full
// bounce-buffer transfer; the bytes beyond the request are kept pending when keepRest is set.
uint32_t transferOnce(uint32_t offset, uint8_t *buffer, uint32_t length, bool keepRest)
{
    DeviceSession &session = device_session();
    const std::string path = devicePath(kDumpFile);
    if (length >= kBounceSize)
        return std::min(read_file_at(path.c_str(), buffer, length, offset), length);

    std::memset(session.bounce_buffer, 0, kBounceSize);
    const uint32_t got = std::min(
            read_file_at(path.c_str(), session.bounce_buffer, kBounceSize, offset), kBounceSize);
    const uint32_t delivered = std::min(got, length);
    std::memcpy(buffer, session.bounce_buffer, delivered);
    if (keepRest && got > delivered) {
        session.pending_begin = delivered;
        session.pending_end = got;
    }
    return delivered;
}

} // namespace

bool find_device(const char *start, const std::string &reader_folder)
{
    DeviceSession &session = device_session();
    discard_pending_dump();
    session.drive_root.clear();
    session.searched_volumes.clear();
    lastDeviceError = 0;
    const std::vector<std::string> volumes = platform::platform_io().candidate_volumes(reader_folder);
    for (std::size_t i = startIndex(start); i < volumes.size(); ++i) {
        session.drive_root = volumes[i];
        session.searched_volumes.push_back(volumes[i]);
        storeLabel(session, platform::platform_io().volume_label(session.drive_root));
        if (probeMarker(session))
            return true;
    }
    return false;
}

std::vector<std::string> last_search_candidates()
{
    return device_session().searched_volumes;
}

int device_last_error()
{
    return lastDeviceError;
}

uint32_t read_file_at(const char *path, uint8_t *buffer, uint32_t length, uint32_t offset)
{
    if (!path || !buffer) {
        lastDeviceError = EINVAL;
        return 0;
    }
    const platform::PlatformIo &io = platform::platform_io();
    const uint32_t count = io.read_uncached(path, buffer, length, offset);
    lastDeviceError = io.last_error();
    return count;
}

uint32_t write_whole_file(const char *path, const uint8_t *buffer, uint32_t length)
{
    if (!path || (!buffer && length != 0)) {
        lastDeviceError = EINVAL;
        return 0;
    }
    const platform::PlatformIo &io = platform::platform_io();
    const uint32_t count = io.write_whole_synced(path, buffer, length);
    lastDeviceError = io.last_error();
    return count;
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
    // A command moves the reader's bus: what an earlier transfer left over no longer follows.
    discard_pending_dump();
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
    if (!buffer) {
        lastDeviceError = EINVAL;
        return 0;
    }
    lastDeviceError = 0;
    DeviceSession &session = device_session();
    if (offset != 0)
        discard_pending_dump();
    uint32_t done = takePending(session, buffer, length);
    // The reader's stream moves on by what it delivered, so a short transfer is continued
    // with another read: at offset 0 for the data that follows, further into the file at the
    // place in this transfer where the last piece ended.
    while (done < length) {
        const uint32_t at = offset == 0 ? 0 : offset + done;
        const uint32_t got = transferOnce(at, buffer + done, length - done, true);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

uint32_t read_dump_once(uint32_t offset, uint8_t *buffer, uint32_t length)
{
    discard_pending_dump();
    if (!buffer) {
        lastDeviceError = EINVAL;
        return 0;
    }
    lastDeviceError = 0;
    if (length == 0)
        return 0;
    return transferOnce(offset, buffer, length, false);
}

void discard_pending_dump()
{
    DeviceSession &session = device_session();
    session.pending_begin = 0;
    session.pending_end = 0;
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
