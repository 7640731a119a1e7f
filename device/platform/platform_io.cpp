#include "device/platform/platform_io.h"

#include <sys/stat.h>

#include <atomic>

#include "device/platform/linux_platform_io.h"

namespace platform {

namespace {

std::atomic<const PlatformIo *> &current()
{
    static std::atomic<const PlatformIo *> io{&system_platform_io()};
    return io;
}

// FNV-1a, 64 bits: the same value in every process, unlike std::hash.
uint64_t pathHash(const std::string &path)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

int PlatformIo::last_error() const
{
    return 0;
}

FileIdentity PlatformIo::file_identity(const std::string &path) const
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), false};
    return {0, pathHash(path), true};
}

const PlatformIo &platform_io()
{
    return *current().load();
}

ScopedPlatformIo::ScopedPlatformIo(const PlatformIo &replacement)
    : previous_(current().exchange(&replacement))
{
}

ScopedPlatformIo::~ScopedPlatformIo()
{
    current().store(previous_);
}

} // namespace platform
