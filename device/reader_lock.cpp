#include "device/reader_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "device/platform/platform_io.h"

namespace {

constexpr const char *kMarkerFile = "K-DRIVER.DMP";
constexpr mode_t kLockMode = 0666; // every user must be able to lock the same reader

std::string lockFolder()
{
    struct stat st {};
    if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode))
        return "/run/lock";
    return "/tmp";
}

// The lock file is only ever opened read-only (flock needs no more), never through a symbolic
// link and never blocking on a planted FIFO. An existing file is opened without O_CREAT, which
// a sticky world-writable folder may refuse for another user's file; a new one is created
// exclusively and opened up to every user whatever the umask.
int openLockFile(const std::string &path, int &error)
{
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), kFlags);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            break;
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockMode);
        if (fd >= 0) {
            ::fchmod(fd, kLockMode);
            return fd;
        }
        if (errno != EEXIST)
            break;
        // Someone created it between the two opens: open theirs.
    }
    error = errno;
    return -1;
}

bool isRegularFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int lockExclusive(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

std::string reader_lock_path(const std::string &driveRoot)
{
    const platform::FileIdentity id =
            platform::platform_io().file_identity(driveRoot + "/" + kMarkerFile);
    char name[80];
    if (id.from_path) {
        std::snprintf(name, sizeof name, "n64-reader-path-%016llx.lock",
                      static_cast<unsigned long long>(id.inode));
    } else {
        std::snprintf(name, sizeof name, "n64-reader-%llu-%llu.lock",
                      static_cast<unsigned long long>(id.device),
                      static_cast<unsigned long long>(id.inode));
    }
    return lockFolder() + "/" + name;
}

ReaderLock ReaderLock::try_lock(const std::string &driveRoot)
{
    ReaderLock lock;
    lock.path_ = reader_lock_path(driveRoot);
    int error = 0;
    const int fd = openLockFile(lock.path_, error);
    if (fd < 0) {
        lock.state_ = State::Failed;
        lock.error_ = error;
        return lock;
    }
    lock.fd_ = fd;
    if (!isRegularFile(fd)) {
        lock.release();
        lock.state_ = State::Failed;
        lock.error_ = EINVAL;
        return lock;
    }
    error = lockExclusive(fd);
    if (error == 0) {
        lock.state_ = State::Held;
        return lock;
    }
    lock.release();
    lock.state_ = error == EWOULDBLOCK ? State::Busy : State::Failed;
    lock.error_ = lock.state_ == State::Failed ? error : 0;
    return lock;
}

ReaderLock::~ReaderLock()
{
    release();
}

ReaderLock::ReaderLock(ReaderLock &&other) noexcept
    : state_(std::exchange(other.state_, State::Unlocked)),
      error_(std::exchange(other.error_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_))
{
}

ReaderLock &ReaderLock::operator=(ReaderLock &&other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, State::Unlocked);
        error_ = std::exchange(other.error_, 0);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void ReaderLock::release()
{
    // Closing the only descriptor of the open file description drops the flock.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (state_ == State::Held)
        state_ = State::Unlocked;
}
