#pragma once

#include <string>

// One conversation with a reader at a time, across threads, processes and users.
//
// The lock is an exclusive flock() on the reader's marker file (K-DRIVER.DMP) itself, opened
// read-only and held for the whole conversation: a descriptor that transfers nothing. It
// belongs to the file, so every path to the same reader meets it; it creates nothing on the
// reader's volume or anywhere else; and it lasts while the descriptor does, however the file
// system numbers its inodes meanwhile (a FAT volume renumbers them whenever the kernel drops
// them from its cache). The reservation goes through platform::PlatformIo::reserve_reader, so
// an in-process stand-in reader is locked the same way.
//
// Acquisition never waits: a second conversation learns at once that the reader is busy and
// does nothing. Any other failure to lock stops the conversation too (see State::Failed). The
// lock is held for the lifetime of the object (or until release()).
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
        Failed,   // the marker could not be opened or locked; see error()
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
    // The marker file locked (or tried).
    const std::string &path() const { return path_; }

    // Gives the reader up now (the destructor does the same).
    void release();

private:
    State state_ = State::Unlocked;
    int error_ = 0;
    int fd_ = -1;
    std::string path_;
};
