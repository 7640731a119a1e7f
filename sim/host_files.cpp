/*
 * Wraps POSIX calls for host file access: bounded reads and synced writes through a small
 * descriptor owner that closes on every return path, and a volume-label lookup. The lookup walks
 * the mount table from the end and, for a /dev/ source, matches /dev/disk/by-label symlinks to the
 * device by their resolved paths.
 */
#include "sim/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "sim/mount_table.h"

namespace sim {

namespace {

// Owns one descriptor; negative means none.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close()
    {
        // Ownership is dropped before closing, so the destructor never closes the same number
        // again, and the result of close is reported.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    // An empty string when the path cannot be resolved.
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// by-label names escape unsafe characters as \xHH.
std::string decodeLabel(const std::string &name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Needs all four characters: "my\x20disk" becomes "my disk", while a "\x" not followed by
        // two hex digits is copied unchanged.
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()
            && std::isxdigit(static_cast<unsigned char>(name[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
            // Together with the loop's increment this skips the whole four-character escape.
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string labelOfDevice(const std::string &device)
{
    const std::string dir = "/dev/disk/by-label";
    std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing)
        return {};
    const std::string target = resolved(device);
    while (const dirent *entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && resolved(dir + "/" + name) == target)
            return decodeLabel(name);
    }
    return {};
}

std::string withoutTrailingSlash(std::string path)
{
    // A lone "/" is kept, so the root itself can still be matched.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

uint32_t host_read(const std::string &path, uint8_t *buffer, uint32_t length, uint32_t offset)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return 0;
    uint32_t done = 0;
    while (done < length) {
        // Short reads are continued at the next offset, EINTR is retried, and an error or end of
        // file returns the count read so far.
        const ssize_t n = ::pread(fd.get(), buffer + done, length - done, off_t(offset) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return done;
}

uint32_t host_write_synced(const std::string &path, const uint8_t *buffer, uint32_t length)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0666));
    if (!fd.valid())
        return 0;
    uint32_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd.get(), buffer + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<uint32_t>(n);
    }
    // A failed fsync or close gives 0 even when every byte was written; a short write gives the
    // count written.
    if (::fsync(fd.get()) != 0 || !fd.close())
        return 0;
    return written;
}

std::string host_volume_label(const std::string &root)
{
    const std::string wanted = withoutTrailingSlash(root);
    const std::vector<MountPoint> mounts = current_mounts();
    // The last mount on a path is the one in view.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        if (it->path != wanted)
            continue;
        // Any source outside /dev/ is taken as the label itself.
        if (it->source.compare(0, 5, "/dev/") != 0)
            return it->source;
        return labelOfDevice(it->source);
    }
    return {};
}

} // namespace sim
