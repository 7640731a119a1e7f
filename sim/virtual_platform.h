#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/platform/platform_io.h"
#include "sim/reader_model.h"

namespace sim {

constexpr const char *kDefaultLabel = "N64READER";

struct VirtualVolume {
    std::string mount_point;
    std::string label;
    bool removable = true;               // only removable volumes are candidates
    std::shared_ptr<ReaderModel> reader; // null: an ordinary drive without the reader's files
};

// One device I/O call that reached a virtual volume.
struct IoEvent {
    enum Kind { Read, Write };
    Kind kind = Read;
    std::string path;
    uint32_t offset = 0;
    uint32_t length = 0; // bytes asked for (read) or handed over (write)
    uint32_t result = 0;
};

// Stands in for the operating system behind platform::PlatformIo: serves the virtual volumes
// and passes every other path through to the machine's own file system, so that output files still land on
// disk. Candidate volumes are the removable ones with their reader (if any) still plugged in,
// in the order they were added.
class VirtualPlatform : public platform::PlatformIo {
public:
    VirtualPlatform() = default;
    ~VirtualPlatform() override;
    VirtualPlatform(const VirtualPlatform &) = delete;
    VirtualPlatform &operator=(const VirtualPlatform &) = delete;

    void add_volume(VirtualVolume volume);
    // Adds a removable volume with a reader on it and returns the reader.
    std::shared_ptr<ReaderModel> add_reader(const std::string &mount_point,
                                            std::vector<uint8_t> rom,
                                            std::vector<uint8_t> sram = {},
                                            const std::string &label = kDefaultLabel,
                                            const std::string &firmware = kDefaultFirmware);
    // Adds a removable volume with a reader built by the caller (another save chip, a mirror).
    std::shared_ptr<ReaderModel> add_reader(const std::string &mount_point,
                                            std::shared_ptr<ReaderModel> reader,
                                            const std::string &label = kDefaultLabel);
    // A plain file on a virtual volume (the whole path, mount point included).
    void put_file(const std::string &path, std::vector<uint8_t> bytes);
    bool has_file(const std::string &path) const;
    std::vector<uint8_t> file(const std::string &path) const;

    std::vector<IoEvent> events() const;
    void clear_events();

    // The chosen folder (a reader may sit there on a volume that is not removable), then the
    // plugged removable volumes.
    std::vector<std::string> candidate_volumes(const std::string &reader_folder) const override;
    std::string volume_label(const std::string &root) const override;
    uint32_t read_uncached(const std::string &path, uint8_t *buffer, uint32_t length,
                           uint32_t offset) const override;
    uint32_t write_whole_synced(const std::string &path, const uint8_t *buffer,
                                uint32_t length) const override;
    // A reader's marker is locked as a real file would be: each reader has an anonymous file
    // of its own that every reservation opens anew and flock()s, so that two conversations
    // meet within this process and in a forked child, which shares the file. Two test programs
    // that both serve "/virtual/n64reader" hold two different readers, and so two locks.
    int reserve_reader(const std::string &markerPath, int &error) const override;
    // From now on every reservation fails with `error` (an errno value; 0 stops the fault):
    // a file system that cannot lock, a marker that cannot be opened.
    void fail_reservations(int error);

private:
    struct Target {
        const VirtualVolume *volume = nullptr; // null: not on a virtual volume
        std::string name;                      // path inside the volume
    };
    Target locate(const std::string &path) const;
    uint32_t readOnVolume(const Target &target, const std::string &path, uint8_t *buffer,
                          uint32_t length, uint32_t offset) const;
    uint32_t writeOnVolume(const Target &target, const std::string &path,
                           const uint8_t *buffer, uint32_t length) const;
    void record(IoEvent event) const;

    mutable std::mutex mutex_;
    std::vector<VirtualVolume> volumes_;
    // The anonymous file behind each reader's lock.
    std::map<const ReaderModel *, int> lockFiles_;
    int reservationError_ = 0;
    mutable std::map<std::string, std::vector<uint8_t>> files_;
    mutable std::vector<IoEvent> events_;
};

} // namespace sim
