#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

#include "engine/operation_mode.h"

struct CartridgeRecord;

// The rows a dump is checked against; no rows means the built-in cartridge table.
struct KnownDumps {
    const CartridgeRecord *rows = nullptr;
    std::size_t count = 0;
};

// What one operation is to do. Front ends fill it; the operation only reads it.
struct OperationRequest {
    OperationMode mode = DumpRom;
    // The output file of a dump or save read, the input file of a save write.
    QString fileName;
    QString scriptPath;
    int32_t romSize = 0;
    int32_t saveSize = 0;
    // WriteSave: read the save back after writing it and compare it with the file.
    bool verifyAfterWrite = false;
    // WriteSave: the inserted cartridge's title when it was identified, or empty; it names
    // the backup of the save that the write replaces.
    QString cartridgeTitle;
    // WriteSave: the folder the backup goes to.
    QString backupFolder;
    // DumpRom: what the dump is checked against.
    KnownDumps knownDumps;

    // The size of the operation's buffer: the ROM for a dump, the save otherwise.
    int32_t bufferSize() const { return mode == DumpRom ? romSize : saveSize; }
};
