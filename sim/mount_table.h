#pragma once

#include <string>
#include <vector>

namespace sim {

// One mount as /proc/self/mountinfo lists it: the mount point and the mount source, with the
// kernel's octal escapes (\040 for a space, ...) decoded.
struct MountPoint {
    std::string path;
    std::string source;
};

// The mounts in the text of a mountinfo file, in its order; malformed lines are skipped.
std::vector<MountPoint> parse_mount_table(const std::string &mountinfo);
// The mounts of this process now.
std::vector<MountPoint> current_mounts();

} // namespace sim
