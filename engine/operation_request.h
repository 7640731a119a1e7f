#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "cartridge/known_dumps.h"
#include "cartridge/save_file_format.h"
#include "engine/operation_mode.h"
#include "engine/output_name.h"

// Where a dump's ROM size came from.
enum class RomSizeSource {
    Table,   // the cartridge table's row for the inserted cartridge
    Probe,   // measured on the cartridge (open bus or mirror past its end)
    User,    // set by hand: chosen in the panel after the last Info, or given on the command line
};

// Where a save operation's save type and size came from.
enum class SaveTypeSource {
    Table,   // the cartridge table's row for the inserted cartridge
    Bus,     // what a look at the save memory bus showed, for a cartridge the table does not know
    User,    // set by hand: chosen in the panel, or given on the command line
};

// What one operation is to do. Front ends fill it; the operation only reads it.
struct OperationRequest {
    OperationMode mode = DumpRom;
    // The output file of a dump or save read, the input file of a save write.
    QString fileName;
    // DumpRom / ReadSave: set when the program chose the output's name (the user named no
    // file); fileName is then its first free copy. Such an output never replaces a file: it
    // takes the next free copy when the name is taken by the time it is put in place, and the
    // outcome says which.
    std::optional<NumberedName> defaultName;
    QString scriptPath;
    // The folder the user chose for the reader, or empty; searched after the volumes that
    // N64_READER_VOLUMES names and before the removable ones.
    QString readerFolder;
    int32_t romSize = 0;
    int32_t saveSize = 0;
    // WriteSave: read the save back after writing it and compare it with the file.
    bool verifyAfterWrite = false;
    // WriteSave: the inserted cartridge's title when it was identified, or empty; it names
    // the backup of the save that the write replaces.
    QString cartridgeTitle;
    // WriteSave: the folder the backup goes to.
    QString backupFolder;
    // DumpRom: the known good dumps the dump is checked against, the cartridge table and the
    // DAT files the user added, as the front end loaded them; none means the cartridge table.
    KnownDumps knownDumps;
    // DumpRom: the ROM size the cartridge table gives for the inserted cartridge, when the table
    // identified it. A dump shorter than that is truncated; one that stops at it while the
    // cartridge holds data past it is incomplete.
    std::optional<int32_t> tableRomSize;
    // DumpRom: where romSize came from.
    RomSizeSource romSizeSource = RomSizeSource::User;
    // DumpRom measured (RomSizeSource::Probe): the size and its reason, as the probe said it.
    QString romSizeProbe;
    // DumpRom: skip the second read of a dump that no known good dump proves.
    bool singlePass = false;
    // ReadSave / WriteSave: the form of the save file; the cartridge's own order by default.
    SaveFileFormat saveFormat = SaveFileFormat::Native;
    // ReadSave / WriteSave: the save memory's type (0 SRAM, 1 EEPROM, 2 FlashRAM, as SaveType).
    int32_t saveType = 0;
    // ReadSave / WriteSave: where saveType and saveSize came from. Before the save is read or
    // written, a look at the save memory bus must not contradict them.
    SaveTypeSource saveTypeSource = SaveTypeSource::User;
    // WriteSave: the user stands by the file's form (saveFormat): the write goes ahead even
    // when the file matches the save on the cartridge only in the other byte order.
    bool saveFormatConfirmed = false;

    // The size of the operation's buffer: the ROM for a dump, the save otherwise.
    int32_t bufferSize() const { return mode == DumpRom ? romSize : saveSize; }
};
