#pragma once

#include <cstdint>
#include <string>

// Plain file access on the machine's own file system, for the paths the in-process reader
// does not serve (output files, scripts, ...). Same contracts as platform::PlatformIo.
namespace sim {

// Reads up to `length` bytes at `offset`; 0 when the file cannot be opened or read.
uint32_t host_read(const std::string &path, uint8_t *buffer, uint32_t length, uint32_t offset);
// Creates or truncates `path` and writes the bytes synchronously; the bytes written, or 0
// when the file cannot be created or the data is not known to have reached the disk.
uint32_t host_write_synced(const std::string &path, const uint8_t *buffer, uint32_t length);
// The label of the volume mounted at `root`: its by-label name for a block device, the mount
// source otherwise; empty when nothing is mounted there.
std::string host_volume_label(const std::string &root);

} // namespace sim
