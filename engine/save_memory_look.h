#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// A read-only look at the save memory bus (domain 2, from 0x08000000): what answers there, as
// far as reads alone can tell. Only positive evidence names a save memory:
// - open bus (each 16-bit word reads as the low half of its address): nothing the reader can
//   reach (no save memory, or an EEPROM on the serial line);
// - a FlashRAM's status answer (11 11 80 xx, then its maker/device word): a FlashRAM;
// - other data in the second bank window (0x08040000) than in the first: a banked SRAM.
// Anything else (data, all 0xFF, all 0x00) cannot tell an SRAM, a blank SRAM and a FlashRAM
// left in read mode apart.
struct SaveMemoryLook {
    enum class Finding {
        NotRead,      // the reads did not arrive
        OpenBus,
        FlashRam,
        BankedSram,
        CannotTell,
    };
    Finding finding = Finding::NotRead;
    uint32_t flashId = 0;    // FlashRam: the maker/device word
    int uniformByte = -1;    // CannotTell: the value of every byte read, when they are all one

    // A save memory has shown itself, or nothing has: the look is evidence.
    bool positive() const
    {
        return finding == Finding::OpenBus || finding == Finding::FlashRam
            || finding == Finding::BankedSram;
    }
};

constexpr uint32_t kSaveLookSize = 1024;
constexpr uint32_t kSaveLookSecondBank = 0x08040000;

// Decides from `size` bytes read at 0x08000000 and as many at 0x08040000.
SaveMemoryLook judge_save_memory(const uint8_t *first, const uint8_t *secondBank,
                                 std::size_t size);

// Reads kSaveLookSize bytes at 0x08000000 and at 0x08040000 through the session's cartridge
// routines (a SetAddress and one transfer each; nothing is written to the save memory) and
// decides.
struct CartIoRoutines;
SaveMemoryLook look_at_save_memory(const CartIoRoutines &cart);

// What the look found, for the report: "nothing answers (open bus)", "a FlashRAM, MX29L1101
// (00C2001D)", ...
QString save_memory_look_text(const SaveMemoryLook &look);
