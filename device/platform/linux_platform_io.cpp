#include "device/platform/linux_platform_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <tuple>

#include "device/aligned_buffer.h"

namespace platform {

namespace {

// O_DIRECT transfers must be whole logical blocks; 512 bytes is the smallest there is. A
// volume with larger blocks refuses the read with EINVAL and takes the cached-read path.
constexpr uint32_t kDirectBlock = 512;

// The cause of the last failed transfer on this thread, as errno gave it.
thread_local int lastError = 0;

// Records errno as the cause of a failure and returns the count a failure yields.
uint32_t failWithErrno()
{
    lastError = errno;
    return 0;
}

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
    // Closes now and reports whether the close succeeded.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string readSmallFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string realPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fileExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Mount points and sources in mountinfo escape space, tab, newline and backslash as \ooo.
std::string decodeOctalEscapes(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3
                && std::all_of(digits.begin(), digits.end(),
                               [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// udev writes unsafe characters of a label link name as \xHH.
std::string decodeHexEscapes(const std::string &name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x'
            && std::isxdigit(static_cast<unsigned char>(name[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

std::string stripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The sysfs directory of a mounted block device, empty for mounts without one. Some
// filesystems (btrfs) report an anonymous device number; their source still names the device.
std::string sysfsBlockDir(const MountEntry &entry)
{
    if (entry.major != 0) {
        return realPath("/sys/dev/block/" + std::to_string(entry.major) + ":"
                        + std::to_string(entry.minor));
    }
    if (entry.source.rfind("/dev/", 0) != 0)
        return {};
    const std::string device = realPath(entry.source);
    return device.empty() ? std::string() : realPath("/sys/class/block/" + baseName(device));
}

bool isRemovableOrUsb(const std::string &sysfsDir)
{
    if (sysfsDir.find("/usb") != std::string::npos)
        return true;
    const bool partition = fileExists(sysfsDir + "/partition");
    const std::string disk = partition ? sysfsDir.substr(0, sysfsDir.rfind('/')) : sysfsDir;
    return readSmallFile(disk + "/removable").rfind('1', 0) == 0;
}

std::vector<MountEntry> currentMounts()
{
    return parse_mountinfo(readSmallFile("/proc/self/mountinfo"));
}

std::string labelOfBlockDevice(const std::string &deviceName)
{
    const std::string dir = "/dev/disk/by-label";
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return {};
    std::string label;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (baseName(realPath(dir + "/" + name)) == deviceName) {
            label = decodeHexEscapes(name);
            break;
        }
    }
    ::closedir(d);
    return label;
}

ssize_t preadRetrying(int fd, uint8_t *buffer, uint32_t length, uint32_t offset)
{
    ssize_t n;
    do {
        n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

// The count of a finished read; a failed one records its cause.
uint32_t countOf(ssize_t n)
{
    if (n < 0)
        return failWithErrno();
    return static_cast<uint32_t>(n);
}

// A read through the page cache that still reaches the device: cached pages are dropped
// before, read-ahead is off so that no more than the request is fetched, and the pages are
// dropped again afterwards.
uint32_t readDroppingCache(int fd, uint8_t *buffer, uint32_t length, uint32_t offset)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_DIRECT))
        ::fcntl(fd, F_SETFL, flags & ~O_DIRECT);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const uint32_t count = countOf(preadRetrying(fd, buffer, length, offset));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return count;
}

bool isAligned(uintptr_t value)
{
    return value % kDirectBlock == 0;
}

} // namespace

std::vector<MountEntry> parse_mountinfo(const std::string &text)
{
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string field;
        while (fields >> field)
            f.push_back(field);
        const auto separator = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || separator == f.end() || f.end() - separator < 3)
            continue;
        MountEntry entry;
        if (std::sscanf(f[2].c_str(), "%u:%u", &entry.major, &entry.minor) != 2)
            continue;
        entry.root = decodeOctalEscapes(f[3]);
        entry.mount_point = decodeOctalEscapes(f[4]);
        entry.fs_type = *(separator + 1);
        entry.source = decodeOctalEscapes(*(separator + 2));
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<std::string> split_volume_list(const char *value)
{
    std::vector<std::string> volumes;
    if (!value)
        return volumes;
    std::istringstream list(value);
    std::string entry;
    while (std::getline(list, entry, ':')) {
        if (!entry.empty())
            volumes.push_back(stripTrailingSlashes(entry));
    }
    return volumes;
}

std::vector<std::string> LinuxPlatformIo::candidate_volumes(const std::string &reader_folder) const
{
    std::vector<std::string> volumes = split_volume_list(std::getenv(kReaderVolumesVariable));
    const std::string chosen = stripTrailingSlashes(reader_folder);
    if (!chosen.empty() && std::find(volumes.begin(), volumes.end(), chosen) == volumes.end())
        volumes.push_back(chosen);

    std::vector<std::pair<std::string, std::string>> removable; // device name, mount point
    for (const MountEntry &entry : currentMounts()) {
        if (entry.root != "/")
            continue;
        const std::string sysfs = sysfsBlockDir(entry);
        if (!sysfs.empty() && isRemovableOrUsb(sysfs))
            removable.emplace_back(baseName(sysfs), entry.mount_point);
    }
    std::stable_sort(removable.begin(), removable.end());
    for (const auto &candidate : removable) {
        if (std::find(volumes.begin(), volumes.end(), candidate.second) == volumes.end())
            volumes.push_back(candidate.second);
    }
    return volumes;
}

std::string LinuxPlatformIo::volume_label(const std::string &root) const
{
    const std::string mountPoint = stripTrailingSlashes(root);
    const std::vector<MountEntry> mounts = currentMounts();
    // The last mount on a path is the one in view.
    const auto entry = std::find_if(mounts.rbegin(), mounts.rend(), [&](const MountEntry &m) {
        return m.mount_point == mountPoint;
    });
    if (entry == mounts.rend())
        return {};
    const std::string sysfs = sysfsBlockDir(*entry);
    if (sysfs.empty())
        return entry->source;
    return labelOfBlockDevice(baseName(sysfs));
}

uint32_t LinuxPlatformIo::read_uncached(const std::string &path, uint8_t *buffer,
                                        uint32_t length, uint32_t offset) const
{
    lastError = 0;
    const bool directShape = isAligned(offset) && isAligned(length) && length > 0;
    if (directShape) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
        if (fd.valid()) {
            if (isAligned(reinterpret_cast<uintptr_t>(buffer))) {
                const ssize_t n = preadRetrying(fd.get(), buffer, length, offset);
                if (n >= 0 || errno != EINVAL)
                    return countOf(n);
            } else {
                // The caller's buffer is not aligned: read the same extent into one that is,
                // so that the device still sees exactly this request.
                AlignedBuffer bounce(length);
                if (!bounce.empty()) {
                    const ssize_t n = preadRetrying(fd.get(), bounce.data(), length, offset);
                    if (n >= 0 || errno != EINVAL) {
                        const uint32_t count = countOf(n);
                        std::memcpy(buffer, bounce.data(), count);
                        return count;
                    }
                }
            }
            // The filesystem accepted O_DIRECT at open but refused this transfer.
            return readDroppingCache(fd.get(), buffer, length, offset);
        }
        if (errno != EINVAL)
            return failWithErrno();
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return failWithErrno();
    return readDroppingCache(fd.get(), buffer, length, offset);
}

uint32_t LinuxPlatformIo::write_whole_synced(const std::string &path, const uint8_t *buffer,
                                             uint32_t length) const
{
    lastError = 0;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0666));
    if (!fd.valid())
        return failWithErrno();
    uint32_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd.get(), buffer + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            lastError = errno;
        if (n <= 0)
            break;
        written += static_cast<uint32_t>(n);
    }
    // Bytes that are not known to have reached the device are not reported as written.
    if (::fsync(fd.get()) != 0 || !fd.close())
        return failWithErrno();
    return written;
}

int LinuxPlatformIo::last_error() const
{
    return lastError;
}

const PlatformIo &system_platform_io()
{
    static const LinuxPlatformIo io;
    return io;
}

} // namespace platform
