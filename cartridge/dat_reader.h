#pragma once

#include "cartridge/dat_file.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Reading an N64 DAT file in either form it circulates in: Logiqx XML (No-Intro's downloads) or
// the clrmamepro text form. The form is told by the first character that is not a blank.

// A DAT file is read whole; anything larger is refused. No-Intro's N64 DAT is about 1 MiB.
constexpr qint64 kMaxDatFileSize = 32 * 1024 * 1024;

// Why a file larger than kMaxDatFileSize is refused.
QString dat_too_large_reason();

struct DatReadResult {
    std::optional<DatFile> dat;   // when the file was taken
    DatProblem problem;           // otherwise: why not
};

// Reads a DAT file's contents. Only big-endian (.z64) images are kept; .n64 and .v64 images
// are skipped and counted, other entries too. The file is refused, with the line and reason,
// when it is not text, is malformed, has no name in its header, holds an attribute that is not
// what it should be (a size that is no number, a hash of the wrong length or with other than hex
// digits, in either case), or lists no N64 images at all (another system's DAT) or only
// byte-swapped ones.
DatReadResult read_dat(const QByteArray &contents);
