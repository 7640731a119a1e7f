/*
 * Turns the text of a Linux mountinfo table into pairs of mount point and mount source, and
 * current_mounts feeds it this process's own table. Each line is split on whitespace. The mount
 * point is field 4, and the source is the second field after the lone "-" that ends the optional
 * fields. unescape then decodes backslash-plus-three-octal-digit sequences in both.
 */
#include "sim/mount_table.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace sim {

namespace {

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

std::string unescape(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound keeps indexes i+1..i+3 inside the string. "a\040b" decodes to "a b", while a
        // backslash without three octal digits after it, such as a trailing "\04", is copied
        // unchanged.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1])
            && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8
                                     + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

std::vector<MountPoint> parse_mount_table(const std::string &mountinfo)
{
    // id parent major:minor root mount-point options [optional fields...] - type source ...
    std::vector<MountPoint> mounts;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts{std::istream_iterator<std::string>(fields),
                                       std::istream_iterator<std::string>()};
        // The search for "-" starts after the six fixed fields. A line with no "-" leaves
        // separator at parts.size(), so the check below skips that line.
        std::size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-")
            ++separator;
        if (parts.size() < 5 || separator + 2 >= parts.size())
            continue;
        mounts.push_back({unescape(parts[4]), unescape(parts[separator + 2])});
    }
    return mounts;
}

std::vector<MountPoint> current_mounts()
{
    std::ifstream in("/proc/self/mountinfo");
    return parse_mount_table(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

} // namespace sim
