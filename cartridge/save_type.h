#pragma once

#include <cstdint>

// Save memory code shared by the settings panel, the database and the Info report.
enum SaveType : int32_t {
    Sram = 0,      // also "no save memory" when the save size is 0
    Eep = 1,
    FlashRam = 2,
};
