#pragma once

#include <cstdint>

#include "cartridge/save_type.h"

// The settings panel's option tables: the rows each list offers and the value it stores.
// Kept free of widgets so that the command-line tool accepts exactly the panel's sizes.

// One row of an option table: list row, stored value, shown name.
struct SettingsOption {
    int32_t id;
    int32_t value;
    char name[16];
};

inline constexpr SettingsOption SysTypeOptions[] = {
    {0, 0, "N64"},
};

// Every size the ROM size probe can return (4 MiB steps up to 64 MiB) has a row.
inline constexpr SettingsOption RomSizeOptions[] = {
    {0, 0x40000, "2 Mbit"},
    {1, 0x400000, "32 Mbit"},
    {2, 0x800000, "64 Mbit"},
    {3, 0xC00000, "96 Mbit"},
    {4, 0x1000000, "128 Mbit"},
    {5, 0x1400000, "160 Mbit"},
    {6, 0x1800000, "192 Mbit"},
    {7, 0x1C00000, "224 Mbit"},
    {8, 0x2000000, "256 Mbit"},
    {9, 0x2400000, "288 Mbit"},
    {10, 0x2800000, "320 Mbit"},
    {11, 0x2C00000, "352 Mbit"},
    {12, 0x3000000, "384 Mbit"},
    {13, 0x3400000, "416 Mbit"},
    {14, 0x3800000, "448 Mbit"},
    {15, 0x3C00000, "480 Mbit"},
    {16, 0x4000000, "512 Mbit"},
};

inline constexpr SettingsOption RamTypeOptions[] = {
    {0, Sram, "SRAM"},
    {1, Eep, "EEP"},
    {2, FlashRam, "FLASH RAM"},
};

inline constexpr SettingsOption RamSizeOptions[] = {
    {0, 0x800, "2 K"},
    {1, 0x1000, "4 K"},
    {2, 0x2000, "8 K"},
    {3, 0x4000, "16 K"},
    {4, 0x8000, "32 K"},
    {5, 0x10000, "64 K"},
    {6, 0x20000, "128 K"},
};
