#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The environment variable that names reader volumes to try first (mount points, separated by
// colons), for a reader the volume search does not find by itself.
constexpr const char *kReaderVolumesVariable = "N64_READER_VOLUMES";

// The operating system's side of the device link. Everything the transport needs from the
// system for device I/O goes through this interface; the Linux implementation is the default,
// and the tests put the in-process virtual reader in its place.
class PlatformIo {
public:
    virtual ~PlatformIo() = default;

    // Mount points to probe for the reader, in search order. `reader_folder` is a folder the
    // user chose for the reader (empty: none); it comes after the volumes kReaderVolumesVariable
    // names and before the ones the system reports as removable.
    virtual std::vector<std::string> candidate_volumes(const std::string &reader_folder) const = 0;

    // Filesystem label of the volume mounted at `root`; empty when it has none.
    virtual std::string volume_label(const std::string &root) const = 0;

    // Reads `length` bytes at `offset` of `path` with the page cache bypassed, so the read
    // reaches the device. Returns the bytes read; 0 when the file cannot be opened or read.
    virtual uint32_t read_uncached(const std::string &path, uint8_t *buffer, uint32_t length,
                                   uint32_t offset) const = 0;

    // Creates or truncates `path` and writes `length` bytes in one transfer; the bytes have
    // reached the device when it returns. Returns the bytes written; 0 when the file cannot
    // be created.
    virtual uint32_t write_whole_synced(const std::string &path, const uint8_t *buffer,
                                        uint32_t length) const = 0;

    // The system error (an errno value) behind the last call of this object on the calling
    // thread that failed; 0 when that call went through or failed without one. The default
    // knows no causes.
    virtual int last_error() const;

    // Reserves the reader whose marker file is `markerPath` for one conversation: opens the
    // marker read-only, for no transfer, and takes an exclusive flock() on it without waiting.
    // Returns the descriptor, which holds the reservation until it is closed; -1 otherwise,
    // with the errno value in `error`: EWOULDBLOCK when another conversation holds the reader.
    // The lock belongs to the open file, not to a name or an inode number, so every path to
    // the reader meets it and it lasts while the descriptor does, whatever the file system
    // does with its inode numbers meanwhile. Nothing is created anywhere.
    virtual int reserve_reader(const std::string &markerPath, int &error) const;

protected:
    // Takes the reservation on `fd`, an open descriptor of the marker: it must be a regular
    // file. Returns fd, or closes it and returns -1 with `error` set.
    static int lock_marker(int fd, int &error);
};

// The implementation in force: the Linux one unless a ScopedPlatformIo replaced it.
const PlatformIo &platform_io();

// Puts another implementation in place of the operating system for its lifetime (tests).
class ScopedPlatformIo {
public:
    explicit ScopedPlatformIo(const PlatformIo &replacement);
    ~ScopedPlatformIo();
    ScopedPlatformIo(const ScopedPlatformIo &) = delete;
    ScopedPlatformIo &operator=(const ScopedPlatformIo &) = delete;

private:
    const PlatformIo *previous_;
};

} // namespace platform
