#pragma once

#include <QString>
#include <cstdint>

#include "cartridge/save_file_format.h"

// Whether the file at `path` can be written to a save memory of `saveType` (SaveType code) and
// `saveSize` bytes when read as `format`. Empty when it can; otherwise one sentence for the log
// that names the file's size and the size the save memory needs.
QString save_file_mismatch(const QString &path, int32_t saveType, int32_t saveSize,
                           SaveFileFormat format);
