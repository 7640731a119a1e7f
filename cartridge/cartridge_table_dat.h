#pragma once

#include "cartridge/dat_file.h"

#include <cstddef>

// The built-in cartridge table in the form of a DAT, so that it is searched as the added DATs
// are: one entry per row, named by the row's No-Intro name (or its title), with its size,
// CRC-32 and SHA-1 and its game code. Marked builtIn.
DatFile cartridge_table_dat();

// The same for `count` rows of a table of that form.
struct CartridgeRecord;
DatFile cartridge_rows_dat(const CartridgeRecord *rows, std::size_t count);
