/*
 * Builds ReaderLock on platform_io().reserve_reader. try_lock forms the marker path under the
 * drive root, gets a descriptor and records Held, Busy or Failed. The open descriptor is the lock
 * itself: release closes it, and the destructor and move assignment call release. A move hands the
 * descriptor over and leaves the source Unlocked with fd -1, so only one object ever closes it.
 */
#include "device/reader_lock.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "device/platform/platform_io.h"

namespace {

constexpr const char *kMarkerFile = "K-DRIVER.DMP";

} // namespace

ReaderLock ReaderLock::try_lock(const std::string &driveRoot)
{
    ReaderLock lock;
    lock.path_ = driveRoot + "/" + kMarkerFile;
    int error = 0;
    lock.fd_ = platform::platform_io().reserve_reader(lock.path_, error);
    if (lock.fd_ >= 0) {
        lock.state_ = State::Held;
        return lock;
    }
    // Both values count as busy; Busy keeps error_ at 0, so error() is non-zero only for Failed.
    const bool busy = error == EWOULDBLOCK || error == EAGAIN;
    lock.state_ = busy ? State::Busy : State::Failed;
    lock.error_ = busy ? 0 : error;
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
        // The lock this object holds is dropped before it takes over the other one.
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
    // Busy and Failed survive release, so the outcome can still be read afterwards; only Held
    // becomes Unlocked.
    if (state_ == State::Held)
        state_ = State::Unlocked;
}
