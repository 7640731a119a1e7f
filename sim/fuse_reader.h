#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "sim/reader_model.h"

namespace sim {

// Serves a ReaderModel as a FUSE 3 filesystem: K-DRIVER.DMP, CMD.CMD and DUMP.ROM in the root,
// every transfer with direct I/O so that each read reaches the model. Runs single-threaded so
// that the pieces of one large read arrive in order. SIGUSR1 gives every file a new inode
// number, as a FAT volume's files get when the kernel drops them from its cache.
class FuseReader {
public:
    enum class Result { Finished, MountFailed, SetupFailed };

    FuseReader(ReaderModel &reader, std::string label);

    // Mounts at `mount_point`, calls `on_mounted` and serves until SIGINT, SIGTERM or SIGHUP
    // (or an unmount from outside), then unmounts.
    Result run(const std::string &mount_point, bool debug,
               const std::function<void()> &on_mounted);

    ReaderModel &reader() { return reader_; }
    // How many of the reader's rejected blocks have been reported on stderr.
    std::size_t &rejectedReported() { return rejectedReported_; }

private:
    ReaderModel &reader_;
    std::string label_;
    std::size_t rejectedReported_ = 0;
};

} // namespace sim
