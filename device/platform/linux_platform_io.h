#pragma once

#include <string>
#include <vector>

#include "device/platform/platform_io.h"

namespace platform {

// Device I/O on Linux. Candidate volumes are the mount points named in kReaderVolumesVariable
// (colon-separated), then the folder the user chose, then every mounted filesystem whose block
// device is removable or sits on USB, in device-name order. Reads use O_DIRECT where the filesystem and the request allow it,
// otherwise they drop the cached pages first so that the read still reaches the device.
// Whole-file writes use O_SYNC and fsync before close.
class LinuxPlatformIo : public PlatformIo {
public:
    std::vector<std::string> candidate_volumes(const std::string &reader_folder) const override;
    std::string volume_label(const std::string &root) const override;
    uint32_t read_uncached(const std::string &path, uint8_t *buffer, uint32_t length,
                           uint32_t offset) const override;
    uint32_t write_whole_synced(const std::string &path, const uint8_t *buffer,
                                uint32_t length) const override;
    // errno of the last failed read_uncached or write_whole_synced on this thread.
    int last_error() const override;
};

// The operating system itself; the default behind platform_io().
const PlatformIo &system_platform_io();

// One line of /proc/self/mountinfo, the parts the volume search needs.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;        // path inside the filesystem that is mounted
    std::string mount_point; // with the kernel's octal escapes decoded
    std::string fs_type;
    std::string source;      // the mount source ("/dev/sdb1", or the name a FUSE mount gives)
};

std::vector<MountEntry> parse_mountinfo(const std::string &text);

// The environment variable's value split at colons, empty entries dropped.
std::vector<std::string> split_volume_list(const char *value);

} // namespace platform
