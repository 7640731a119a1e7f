#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// Save files as other programs keep them, and the conversions between such a file and the save
// memory as the cartridge holds it. The reader moves saves in the cartridge's own byte order
// (big-endian); nothing here talks to it.
//
// - Native: the cartridge's order, as ares, MiSTer and flash carts keep saves.
// - Swapped: Project64 and mupen64plus keep SRAM and FlashRAM with the four bytes of every 32-bit
//   word reversed (they hold the save as little-endian host words); EEPROM as it is.
// - RetroArch: its mupen64plus-next core keeps every save kind of a game in one 296,960-byte
//   .srm, SRAM and FlashRAM word-swapped like mupen64plus (layout in save_file_format.cpp).

enum class SaveFileFormat { Native, Swapped, RetroArch };

enum class SaveKind {
    Sram32K,     // 256 Kbit SRAM
    Sram96K,     // 768 Kbit SRAM, three 32 KiB banks; no place for it in a .srm
    FlashRam,    // 1 Mbit FlashRAM
    Eeprom4K,    // 512 bytes
    Eeprom16K,   // 2 KiB
};

inline constexpr SaveFileFormat AllSaveFileFormats[] = {
    SaveFileFormat::Native, SaveFileFormat::Swapped, SaveFileFormat::RetroArch};

// The kind of a save type code (SaveType: 0 SRAM, 1 EEPROM, 2 FlashRAM) and size in bytes;
// nothing for a pair that is no save memory (size 0, or a size that type does not come in).
std::optional<SaveKind> save_kind(int32_t saveType, int32_t saveSize);

// Bytes of save memory on the cartridge.
int32_t save_kind_size(SaveKind kind);

// "32 KiB SRAM", "128 KiB FlashRAM", "4 Kbit EEPROM", ... for messages.
QString save_kind_name(SaveKind kind);

// The caption in the file dialogs: "cartridge order: ares, MiSTer, flash carts",
// "word-swapped: Project64, mupen64plus", "RetroArch .srm".
QString save_file_format_caption(SaveFileFormat format);

// The dialog filter: the caption followed by the file name patterns, e.g.
// "RetroArch .srm (*.srm)".
QString save_file_format_filter(SaveFileFormat format);

// "native", "swapped", "retroarch": the names on the command line.
QString save_file_format_cli_name(SaveFileFormat format);

// The format of a command-line name, any letter case; nothing for another word.
std::optional<SaveFileFormat> parse_save_file_format(const QString &cliName);

// False only where a format has no place for the kind (96 KiB SRAM in a .srm).
bool format_holds_kind(SaveFileFormat format, SaveKind kind);

// The extension of a default file name, with its dot: ".sav" for the cartridge order (the name
// MiSTer and flash carts use, and one that word-swapping emulators do not pick up by mistake),
// ".sra" / ".fla" / ".eep" for the word-swapped files, ".srm" for RetroArch.
QString save_file_extension(SaveFileFormat format, SaveKind kind);

// The form a file's name settles by itself: .sav and .bin are in the cartridge's order, .srm is
// RetroArch's (any letter case). Nothing for the names saves take in both orders (.sra, .fla,
// .eep: emulators write them word-swapped, some dumpers in the cartridge's order) and any other.
std::optional<SaveFileFormat> save_file_format_of_name(const QString &fileName);

// The outcome of a conversion: ok with the bytes, or not ok with a sentence for the log.
struct SaveConversion {
    bool ok = false;
    QByteArray bytes;
    QString error;
};

// Cartridge bytes (exactly save_kind_size(kind)) to the bytes of a file. For RetroArch,
// `existingFile` is the .srm already on disk or empty for a new one: the result is the whole
// .srm with only this kind's area replaced; every other byte of an existing file is kept, and a
// new file gets the other areas as the core initialises them. An existing file of another size
// is refused. `existingFile` is ignored by the other formats.
SaveConversion export_save(SaveKind kind, SaveFileFormat format, const QByteArray &cartridge,
                           const QByteArray &existingFile = QByteArray());

// File bytes to the cartridge bytes of `kind`, reading the file as `format`. A file whose size
// does not fit is refused with a message that names the sizes a save of that kind has.
SaveConversion import_save(SaveKind kind, SaveFileFormat format, const QByteArray &file);
