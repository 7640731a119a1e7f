#pragma once

#include <string>

// One conversation with a reader at a time, across threads, processes and users.
//
// The lock is an exclusive flock() on a lock file named after the identity of the reader's
// marker file (K-DRIVER.DMP), so that every path to the same reader meets the same lock:
// /run/lock/n64-reader-<device>-<inode>.lock (/tmp where /run/lock does not exist; never a
// file on the reader's volume). The identity comes from platform::PlatformIo::file_identity,
// so an in-process stand-in reader gets a lock of its own too
// (n64-reader-path-<hash>.lock when the marker cannot be examined).
//
// Acquisition never waits: a second conversation learns at once that the reader is busy and
// does nothing. The lock is held for the lifetime of the object (or until release()).
//
//     ReaderLock lock = ReaderLock::try_lock(device_session().drive_root);
//     if (lock.state() == ReaderLock::State::Busy) ... "the reader is busy"
//     if (!lock.held()) ... strerror(lock.error())
class ReaderLock {
public:
    enum class State {
        Unlocked, // nothing tried yet, or released
        Held,     // this object holds the reader
        Busy,     // someone else (another object, thread, process or user) holds it
        Failed,   // the lock file could not be opened or locked; see error()
    };

    // Tries once, without waiting, to lock the reader whose volume is mounted at driveRoot.
    static ReaderLock try_lock(const std::string &driveRoot);

    ReaderLock() = default;
    ~ReaderLock();
    ReaderLock(ReaderLock &&other) noexcept;
    ReaderLock &operator=(ReaderLock &&other) noexcept;
    ReaderLock(const ReaderLock &) = delete;
    ReaderLock &operator=(const ReaderLock &) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // The errno value behind Failed; 0 otherwise.
    int error() const { return error_; }
    // The lock file tried.
    const std::string &path() const { return path_; }

    // Gives the reader up now (the destructor does the same).
    void release();

private:
    State state_ = State::Unlocked;
    int error_ = 0;
    int fd_ = -1;
    std::string path_;
};

// The lock file for the reader whose volume is mounted at driveRoot.
std::string reader_lock_path(const std::string &driveRoot);
