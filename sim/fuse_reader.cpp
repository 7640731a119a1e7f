// Exposes the ReaderModel to the kernel through the libfuse high-level API. Each callback maps its
// path to one of four files with fileOf and reaches the model through the FuseReader handed to
// fuse_new as private data. Writing CMD.CMD is a sequence: begin_command_file on create, truncate
// or a truncating open, write_command_data for each write, and end_command_file on release, with
// newly rejected blocks printed after each write and each writing release. Kernel caching is
// turned off in onInit so that every stat and read reaches these callbacks. run builds the
// arguments, mounts, adds the SIGUSR1 handler and serves until the loop ends.
#define FUSE_USE_VERSION 31
#include "sim/fuse_reader.h"

#include <fuse.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <memory>
#include <vector>

namespace sim {

namespace {

// DUMP.ROM shows a window of the bus; its size only has to cover the longest transfer.
constexpr off_t kDumpWindow = 256 * 1024 * 1024;

enum class File { None, Root, Marker, Command, Dump };

// Bumped by SIGUSR1: every file then answers with new inode numbers, as the files of a FAT
// volume do after the kernel has dropped them from its cache.
std::atomic<unsigned> inodeGeneration{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler needs a lock-free int");

extern "C" void renumberInodes(int)
{
    // The handler does only this lock-free atomic add.
    inodeGeneration.fetch_add(1);
}

ino_t inodeOf(File file)
{
    // The five File values take 1..5 and each generation adds 8, so generations never share a
    // number: DUMP.ROM is 5, then 13 after one SIGUSR1.
    return ino_t(1 + static_cast<unsigned>(file) + 8 * inodeGeneration.load());
}

// Only names directly under the root match, compared exactly and case-sensitively; "/CMD.CMD/x" is
// None.
File fileOf(const char *path)
{
    if (std::strcmp(path, "/") == 0)
        return File::Root;
    if (path[0] != '/')
        return File::None;
    const char *name = path + 1;
    if (std::strcmp(name, kMarkerFileName) == 0)
        return File::Marker;
    if (std::strcmp(name, kCommandFileName) == 0)
        return File::Command;
    if (std::strcmp(name, kDumpFileName) == 0)
        return File::Dump;
    return File::None;
}

FuseReader &self()
{
    // private_data is the FuseReader that run passed to fuse_new, which onInit returns unchanged.
    return *static_cast<FuseReader *>(fuse_get_context()->private_data);
}

// Prints the blocks the firmware rejected since the last call.
void reportRejected(ReaderModel &reader)
{
    // A reference to the FuseReader's counter, so advancing it here marks those blocks reported
    // for later calls.
    std::size_t &reported = self().rejectedReported();
    const std::vector<RejectedBlock> rejected = reader.rejected_blocks();
    for (; reported < rejected.size(); ++reported) {
        std::fprintf(stderr, "n64-reader-sim: rejected block %u of command %u: %s\n",
                     rejected[reported].block_index, rejected[reported].file_index,
                     rejected[reported].reason.c_str());
    }
}

void *onInit(fuse_conn_info *, fuse_config *config)
{
    // With direct I/O and no caching every read reaches the model, so DUMP.ROM shows the bus as it
    // is at that moment.
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->auto_cache = 0;
    config->attr_timeout = 0;
    config->entry_timeout = 1;
    config->negative_timeout = 0;
    // The inode numbers getattr gives are the ones stat() shows (see renumberInodes).
    config->use_ino = 1;
    // The value returned here becomes private_data for all later callbacks.
    return fuse_get_context()->private_data;
}

int onGetattr(const char *path, struct stat *st, fuse_file_info *)
{
    ReaderModel &reader = self().reader();
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_nlink = 1;
    // Initialised on the first getattr only, so every file shows the same time for the whole run.
    static const time_t started = std::time(nullptr);
    st->st_mtime = st->st_ctime = st->st_atime = started;
    st->st_ino = inodeOf(fileOf(path));
    switch (fileOf(path)) {
    case File::Root:
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    case File::Marker:
        if (!reader.has_marker())
            return -ENOENT;
        st->st_mode = S_IFREG | 0444;
        st->st_size = kMarkerSize;
        return 0;
    case File::Command:
        st->st_mode = S_IFREG | 0644;
        st->st_size = static_cast<off_t>(reader.command_file_size());
        // CMD.CMD and DUMP.ROM stay listed by readdir, but stat fails with EIO while the model
        // reports no presence.
        return reader.present() ? 0 : -EIO;
    case File::Dump:
        st->st_mode = S_IFREG | 0444;
        st->st_size = kDumpWindow;
        return reader.present() ? 0 : -EIO;
    case File::None:
        break;
    }
    return -ENOENT;
}

int onReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
              fuse_readdir_flags)
{
    if (fileOf(path) != File::Root)
        return -ENOTDIR;
    // The offset is ignored and every entry passed with offset 0, so the whole listing goes in one
    // call.
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    if (self().reader().has_marker())
        fill(buffer, kMarkerFileName, nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, kCommandFileName, nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, kDumpFileName, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int openCommandFile(fuse_file_info *fi, bool truncate)
{
    // Only a truncating open starts a new command file; a plain open for writing continues the
    // current one.
    if (truncate && !self().reader().begin_command_file())
        return -EIO;
    fi->direct_io = 1;
    return 0;
}

int onOpen(const char *path, fuse_file_info *fi)
{
    ReaderModel &reader = self().reader();
    // Write-only and read-write opens both count as writing.
    const bool writing = (fi->flags & O_ACCMODE) != O_RDONLY;
    switch (fileOf(path)) {
    case File::Command:
        return reader.present() ? openCommandFile(fi, writing && (fi->flags & O_TRUNC)) : -EIO;
    case File::Marker:
        if (!reader.has_marker())
            return -ENOENT;
        // The marker then gets the same read-only and presence checks as DUMP.ROM.
        [[fallthrough]];
    case File::Dump:
        if (writing)
            return -EACCES;
        if (!reader.present())
            return -EIO;
        fi->direct_io = 1;
        return 0;
    case File::Root:
        return -EISDIR;
    case File::None:
        break;
    }
    return -ENOENT;
}

int onCreate(const char *path, mode_t, fuse_file_info *fi)
{
    if (fileOf(path) != File::Command)
        return -EACCES;
    return self().reader().present() ? openCommandFile(fi, true) : -EIO;
}

int onTruncate(const char *path, off_t size, fuse_file_info *)
{
    if (fileOf(path) != File::Command)
        return -EACCES;
    // Only truncation to zero is accepted, and it starts a new command file.
    if (size != 0)
        return -EINVAL;
    return self().reader().begin_command_file() ? 0 : -EIO;
}

int onRead(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    ReaderModel &reader = self().reader();
    auto *out = reinterpret_cast<uint8_t *>(buffer);
    // Requests larger than 4 GiB are clamped to what the model's 32-bit lengths can take.
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
    switch (fileOf(path)) {
    case File::Marker:
        if (!reader.has_marker())
            return -EIO;
        return static_cast<int>(reader.read_marker(out, length, static_cast<uint64_t>(offset)));
    case File::Dump:
        if (!reader.present())
            return -EIO;
        return static_cast<int>(reader.read_dump(static_cast<uint64_t>(offset), out, length));
    case File::Command: {
        // Reading CMD.CMD returns the model's most recent command file from `offset`; past its end
        // the read returns 0.
        const std::vector<std::vector<uint8_t>> files = reader.command_files();
        if (files.empty() || uint64_t(offset) >= files.back().size())
            return 0;
        const size_t n = std::min<size_t>(size, files.back().size() - size_t(offset));
        std::memcpy(buffer, files.back().data() + offset, n);
        return static_cast<int>(n);
    }
    default:
        return -EISDIR;
    }
}

int onWrite(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    if (fileOf(path) != File::Command)
        return -EACCES;
    ReaderModel &reader = self().reader();
    const bool ok = reader.write_command_data(static_cast<uint64_t>(offset),
                                              reinterpret_cast<const uint8_t *>(buffer),
                                              static_cast<uint32_t>(size));
    // Rejections are printed whether or not the write succeeded.
    reportRejected(reader);
    // On success the whole request counts as written; the kernel gets EIO otherwise.
    return ok ? static_cast<int>(size) : -EIO;
}

int onRelease(const char *path, fuse_file_info *fi)
{
    // Only a handle opened for writing ends the command file, so reading CMD.CMD leaves the file
    // being written untouched.
    if (fileOf(path) == File::Command && (fi->flags & O_ACCMODE) != O_RDONLY) {
        self().reader().end_command_file();
        reportRejected(self().reader());
    }
    return 0;
}

int onFsync(const char *, int, fuse_file_info *)
{
    // Nothing to flush: each write has already reached the model before it returned.
    return 0;
}

int onUtimens(const char *path, const struct timespec *, fuse_file_info *)
{
    // Time changes on known files are accepted and dropped, so touching them succeeds.
    return fileOf(path) == File::None ? -ENOENT : 0;
}

fuse_operations operations()
{
    // Zero-initialised, so every callback not set below stays null.
    fuse_operations ops{};
    ops.init = onInit;
    ops.getattr = onGetattr;
    ops.readdir = onReaddir;
    ops.open = onOpen;
    ops.create = onCreate;
    ops.truncate = onTruncate;
    ops.read = onRead;
    ops.write = onWrite;
    ops.release = onRelease;
    ops.fsync = onFsync;
    ops.utimens = onUtimens;
    return ops;
}

// fuse_opt splits options at commas; a backslash keeps the next character as it is.
std::string escapeOption(const std::string &value)
{
    // Example: the label "a,b\c" becomes "a\,b\\c".
    std::string out;
    for (const char c : value) {
        if (c == ',' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

struct FuseDeleter {
    void operator()(fuse *f) const { fuse_destroy(f); }
};

} // namespace

FuseReader::FuseReader(ReaderModel &reader, std::string label)
    : reader_(reader), label_(std::move(label))
{
}

FuseReader::Result FuseReader::run(const std::string &mount_point, bool debug,
                                   const std::function<void()> &on_mounted)
{
    // The label is escaped so that a comma in it cannot start another -o option.
    std::vector<std::string> argStrings = {"n64-reader-sim", "-o",
                                           "fsname=" + escapeOption(label_), "-o",
                                           "subtype=n64sim"};
    if (debug)
        argStrings.emplace_back("-d");
    std::vector<char *> argv;
    // argv points into argStrings, which stays alive until fuse_opt_free_args has run.
    for (std::string &s : argStrings)
        argv.push_back(s.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());

    const fuse_operations ops = operations();
    std::unique_ptr<fuse, FuseDeleter> fs(fuse_new(&args, &ops, sizeof ops, this));
    fuse_opt_free_args(&args);
    if (!fs)
        return Result::SetupFailed;
    // On failure the deleter still destroys the fuse object.
    if (fuse_mount(fs.get(), mount_point.c_str()) != 0)
        return Result::MountFailed;
    fuse_session *session = fuse_get_session(fs.get());
    // These handlers end fuse_loop on SIGINT, SIGTERM or SIGHUP.
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(fs.get());
        return Result::SetupFailed;
    }
    struct sigaction renumber {};
    renumber.sa_handler = renumberInodes;
    sigemptyset(&renumber.sa_mask);
    // SA_RESTART lets system calls interrupted by SIGUSR1 resume.
    renumber.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &renumber, nullptr);
    // Called before fuse_loop starts, so requests to the mount are not answered until it returns.
    on_mounted();
    // The single-threaded loop handles requests one at a time, in arrival order.
    fuse_loop(fs.get());
    // Signal handlers come off before the unmount.
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs.get());
    return Result::Finished;
}

} // namespace sim
