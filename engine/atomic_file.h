#pragma once

#include <QString>
#include <cstdint>

// Replaces `path` with exactly `length` bytes of `data`, or leaves it as it was. The bytes go
// to a new file in the same folder first (written with the device transport's synchronous
// whole-file write) and take the place of `path` by rename only once they are all on disk.
// A file that existed keeps its permissions; a link is followed to its file. Returns false,
// with nothing left behind, when the folder cannot take the file, the file is not writable or
// the write falls short.
bool write_file_atomically(const QString &path, const uint8_t *data, uint32_t length);
