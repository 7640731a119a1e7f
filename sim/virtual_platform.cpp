/*
 * Serves a simulated set of mounted volumes behind the PlatformIo interface: paths under a
 * registered mount point are answered from in-memory files or from the volume's ReaderModel, and
 * every other path goes to the host_* functions. locate maps a full path to its volume and the
 * name inside it, and readOnVolume and writeOnVolume then dispatch on that name. One mutex guards
 * the volumes, the plain files, the event log, the per-reader lock files and the injected
 * reservation error. Only I/O that reaches a virtual volume is appended to the event log; host
 * pass-through is not recorded.
 */
#include "sim/virtual_platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/host_files.h"

namespace sim {

namespace {

// Strips every trailing slash but keeps a lone "/": "/v/a//" becomes "/v/a", "/" stays "/", and an
// empty string stays empty.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A volume without a reader counts as plugged, so ordinary drives stay listed.
bool isPlugged(const VirtualVolume &volume)
{
    return !volume.reader || volume.reader->present();
}

} // namespace

VirtualPlatform::~VirtualPlatform()
{
    // Each descriptor stored by add_volume is closed here, one per distinct reader.
    for (const auto &entry : lockFiles_)
        ::close(entry.second);
}

void VirtualPlatform::add_volume(VirtualVolume volume)
{
    // Normalised before storing so that candidate_volumes, volume_label and locate all compare
    // against one spelling of the mount point.
    volume.mount_point = withoutTrailingSlash(volume.mount_point);
    std::lock_guard<std::mutex> lock(mutex_);
    // Several volumes sharing one reader get a single lock file, so reservations through any of
    // them contend on the same lock.
    if (volume.reader && lockFiles_.count(volume.reader.get()) == 0)
        lockFiles_[volume.reader.get()] = ::memfd_create("n64-reader-marker", MFD_CLOEXEC);
    volumes_.push_back(std::move(volume));
}

std::shared_ptr<ReaderModel> VirtualPlatform::add_reader(const std::string &mount_point,
                                                         std::vector<uint8_t> rom,
                                                         std::vector<uint8_t> sram,
                                                         const std::string &label,
                                                         const std::string &firmware)
{
    auto reader = std::make_shared<ReaderModel>(std::move(rom), std::move(sram), firmware);
    add_volume({mount_point, label, true, reader});
    return reader;
}

std::shared_ptr<ReaderModel> VirtualPlatform::add_reader(const std::string &mount_point,
                                                         std::shared_ptr<ReaderModel> reader,
                                                         const std::string &label)
{
    add_volume({mount_point, label, true, reader});
    return reader;
}

void VirtualPlatform::put_file(const std::string &path, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::move(bytes);
}

bool VirtualPlatform::has_file(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.count(path) != 0;
}

std::vector<uint8_t> VirtualPlatform::file(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(path);
    return it == files_.end() ? std::vector<uint8_t>() : it->second;
}

std::vector<IoEvent> VirtualPlatform::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void VirtualPlatform::clear_events()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

std::vector<std::string> VirtualPlatform::candidate_volumes(const std::string &reader_folder) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> roots;
    // The chosen folder comes first even when no volume is mounted there, and it is not repeated
    // below.
    const std::string chosen = withoutTrailingSlash(reader_folder);
    if (!chosen.empty())
        roots.push_back(chosen);
    for (const VirtualVolume &volume : volumes_) {
        // Only removable volumes whose reader, if any, is present qualify, in the order they were
        // added.
        if (volume.removable && isPlugged(volume) && volume.mount_point != chosen)
            roots.push_back(volume.mount_point);
    }
    return roots;
}

int VirtualPlatform::reserve_reader(const std::string &markerPath, int &error) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Checked before locate, so an injected fault also fails reservations of host paths.
    if (reservationError_ != 0) {
        error = reservationError_;
        return -1;
    }
    const Target target = locate(markerPath);
    if (!target.volume) {
        lock.unlock();
        // The lock is released first because the base implementation does not touch this object's
        // state.
        return PlatformIo::reserve_reader(markerPath, error);
    }
    const std::shared_ptr<ReaderModel> &reader = target.volume->reader;
    // Only the marker name on a present reader that reports a marker can be reserved; anything
    // else reads as a missing file.
    if (!reader || target.name != kMarkerFileName || !reader->present()
        || !reader->has_marker()) {
        error = ENOENT;
        return -1;
    }
    const auto file = lockFiles_.find(reader.get());
    if (file == lockFiles_.end() || file->second < 0) {
        error = ENOLCK;
        return -1;
    }
    // A new open file description of the reader's file, as an open() of the marker gives.
    const std::string self = "/proc/self/fd/" + std::to_string(file->second);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // lock_marker works on the fresh descriptor and its return value is the reservation's result.
    return lock_marker(fd, error);
}

void VirtualPlatform::fail_reservations(int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reservationError_ = error;
}

std::string VirtualPlatform::volume_label(const std::string &root) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string wanted = withoutTrailingSlash(root);
    for (const VirtualVolume &volume : volumes_) {
        if (volume.mount_point == wanted)
            return isPlugged(volume) ? volume.label : std::string();
    }
    // The unnormalised root is passed on to the host lookup.
    return host_volume_label(root);
}

VirtualPlatform::Target VirtualPlatform::locate(const std::string &path) const
{
    // The first added volume whose mount point plus "/" prefixes the path wins; the mount point
    // itself, without a trailing name, matches no volume.
    for (const VirtualVolume &volume : volumes_) {
        const std::string prefix = volume.mount_point + "/";
        if (path.compare(0, prefix.size(), prefix) == 0)
            return {&volume, path.substr(prefix.size())};
    }
    return {};
}

uint32_t VirtualPlatform::read_uncached(const std::string &path, uint8_t *buffer,
                                        uint32_t length, uint32_t offset) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    const Target target = locate(path);
    if (!target.volume) {
        lock.unlock();
        return host_read(path, buffer, length, offset);
    }
    // Copied rather than referenced so the reader stays alive while the mutex is released, even if
    // volumes_ grows and moves its elements.
    const std::shared_ptr<ReaderModel> reader = target.volume->reader;
    uint32_t result = 0;
    if (reader && target.name == kDumpFileName) {
        // A throttled read sleeps: keep the platform free meanwhile.
        lock.unlock();
        // An unplugged reader yields 0 bytes; the event is still recorded once the lock is
        // retaken.
        result = reader->present() ? reader->read_dump(offset, buffer, length) : 0;
        lock.lock();
    } else {
        result = readOnVolume(target, path, buffer, length, offset);
    }
    events_.push_back({IoEvent::Read, path, offset, length, result});
    return result;
}

uint32_t VirtualPlatform::readOnVolume(const Target &target, const std::string &path,
                                       uint8_t *buffer, uint32_t length, uint32_t offset) const
{
    const std::shared_ptr<ReaderModel> &reader = target.volume->reader;
    if (reader) {
        // A volume with an absent reader reads as empty and never falls through to its plain
        // files.
        if (!reader->present())
            return 0;
        if (target.name == kMarkerFileName)
            return reader->read_marker(buffer, length, offset);
        if (target.name == kCommandFileName) {
            // Only the newest command file is readable.
            const std::vector<std::vector<uint8_t>> files = reader->command_files();
            if (files.empty() || offset >= files.back().size())
                return 0;
            const uint32_t n = static_cast<uint32_t>(
                    std::min<uint64_t>(length, files.back().size() - offset));
            std::memcpy(buffer, files.back().data() + offset, n);
            return n;
        }
    }
    // Plain files are keyed by the whole path, mount point included, as put_file stores them.
    const auto it = files_.find(path);
    if (it == files_.end() || offset >= it->second.size())
        return 0;
    const uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>(length, it->second.size() - offset));
    std::memcpy(buffer, it->second.data() + offset, n);
    return n;
}

uint32_t VirtualPlatform::write_whole_synced(const std::string &path, const uint8_t *buffer,
                                             uint32_t length) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    const Target target = locate(path);
    if (!target.volume) {
        lock.unlock();
        return host_write_synced(path, buffer, length);
    }
    const uint32_t result = writeOnVolume(target, path, buffer, length);
    // Whole-file writes always start at offset 0, so the event records 0.
    events_.push_back({IoEvent::Write, path, 0, length, result});
    return result;
}

uint32_t VirtualPlatform::writeOnVolume(const Target &target, const std::string &path,
                                        const uint8_t *buffer, uint32_t length) const
{
    const std::shared_ptr<ReaderModel> &reader = target.volume->reader;
    if (reader) {
        if (!reader->present())
            return 0;
        if (target.name == kCommandFileName) {
            if (!reader->begin_command_file())
                return 0;
            // An empty write counts as success without handing data to the reader.
            const bool ok = length == 0 || reader->write_command_data(0, buffer, length);
            // Called whenever begin succeeded, even after a failed write, so the command file is
            // always closed.
            reader->end_command_file();
            return ok ? length : 0;
        }
        if (target.name == kMarkerFileName || target.name == kDumpFileName)
            return 0; // the firmware's files are read-only
    }
    // Replaces any earlier contents; the file is created on first write.
    files_[path].assign(buffer, buffer + length);
    return length;
}

} // namespace sim
