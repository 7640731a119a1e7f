#pragma once

#include <optional>

#include "cartridge/rom_header.h"

// The header keys of the cartridge in the reader, from a short conversation with it (the
// reader's files, a session and the first bytes of the ROM). Nothing when no reader answers or
// the header does not arrive. Blocks the calling thread; no operation may use the reader
// meanwhile.
std::optional<CartridgeKeys> inserted_cartridge_keys();
