#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Reads a save file the user named (the input of a save write, or the RetroArch .srm a save
// read updates). Only a regular file is read: a FIFO with no writer would block the run for
// good, and a device or directory is no save file.
// No save file of any form is larger than this (a RetroArch .srm is 296,960 bytes).
constexpr int64_t kLargestSaveFile = 1 << 20;

struct SaveFileInput {
    enum class Status {
        Read,       // bytes holds the file
        Missing,    // no file of that name
        Refused,    // not a regular file, unreadable, or larger than asked for; see reason
    };
    Status status = Status::Refused;
    QByteArray bytes;
    QString reason;
};

// Reads `path` after checking with stat() that it is a regular file. A file larger than
// `maxSize` is refused without reading it whole.
SaveFileInput read_save_file(const QString &path, int64_t maxSize);
