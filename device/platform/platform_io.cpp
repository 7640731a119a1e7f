/*
 * Keeps the process-wide pointer to the PlatformIo in force and the reservation logic shared by
 * every implementation. platform_io() reads an atomic pointer that starts at system_platform_io();
 * ScopedPlatformIo swaps another implementation in and puts back whatever it replaced, so nested
 * scopes must end in reverse order. reserve_reader opens the marker without blocking, and
 * lock_marker checks that it is a regular file and flocks it.
 */
#include "device/platform/platform_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "device/platform/linux_platform_io.h"

namespace platform {

namespace {

std::atomic<const PlatformIo *> &current()
{
    // A function-local static is initialised once, on the first call, even when several threads
    // call at the same time.
    static std::atomic<const PlatformIo *> io{&system_platform_io()};
    return io;
}

} // namespace

int PlatformIo::last_error() const
{
    return 0;
}

int PlatformIo::reserve_reader(const std::string &markerPath, int &error) const
{
    // Never blocks on something that is not the reader's file (a FIFO in its place).
    const int fd = ::open(markerPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    return lock_marker(fd, error);
}

int PlatformIo::lock_marker(int fd, int &error)
{
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        // If fstat failed, its errno is reported; if fstat worked but the file is not regular (a
        // FIFO or a directory), EINVAL is reported.
        error = examined ? EINVAL : errno;
        ::close(fd);
        return -1;
    }
    int result;
    // Only EINTR is retried; EWOULDBLOCK from a held lock falls through to the error path.
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return fd;
    error = errno;
    ::close(fd);
    return -1;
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
    // This restores the pointer saved at construction, not necessarily the system one.
    current().store(previous_);
}

} // namespace platform
