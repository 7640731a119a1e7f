#pragma once

#include <QString>
#include <cstdint>

#include "cartridge/rom_header.h"

// What identify_cartridge() learns about the inserted cartridge.
struct CartridgeInfo {
    QString title;
    QString year;
    QString publisher;
    QString altName;
    QString serial;
    QString noIntroName;   // the dump's name in the No-Intro set, or empty
    int32_t romSize = 0;
    int32_t saveSize = 0;
    int32_t saveType = 0;
};

// Identifies the cartridge from its header (at least 256 writable bytes; a 16-bit swapped
// header is put into native order in place). Returns the row's ROM size, or 0 when the
// cartridge is not in the database, in which case `info` is left untouched.
int32_t identify_cartridge(uint8_t *header, CartridgeInfo &info);

// The same from a header already read.
int32_t identify_cartridge(const RomHeader &header, CartridgeInfo &info);
