#pragma once

#include <array>
#include <chrono>

#include "sim/save_chip.h"

namespace sim {

// Maker/device words a FlashRAM reports after the status/id command.
constexpr uint32_t kFlashMx29l1100 = 0x00C2001E; // reads at halved addresses, see below
constexpr uint32_t kFlashMx29l1101 = 0x00C2001D;
constexpr uint32_t kFlashMn63f81mpn = 0x003200F1;
constexpr uint32_t kFlashMx29l1100kc8e = 0x00C2008E;
constexpr uint32_t kFlashMx29l1100kc84 = 0x00C20084;

// Command words, written big-endian as 4 WriteMemory bytes to kFlashCommandAddress.
constexpr uint32_t kFlashCommandAddress = 0x08010000;
constexpr uint32_t kFlashExecute = 0xD2000000;
constexpr uint32_t kFlashStatusMode = 0xE1000000;
constexpr uint32_t kFlashReadMode = 0xF0000000;
constexpr uint32_t kFlashEraseSector = 0x4B000000; // | page
constexpr uint32_t kFlashEraseChip = 0x3C000000;
constexpr uint32_t kFlashEraseMode = 0x78000000;
constexpr uint32_t kFlashPageBufferMode = 0xB4000000;
constexpr uint32_t kFlashProgramPage = 0xA5000000; // | page

constexpr uint32_t kFlashPageSize = 128;
constexpr uint32_t kFlashPages = 1024;
constexpr uint32_t kFlashSectorSize = 16 * 1024;

// Status mode shows 8 bytes at 0x08000000 (repeated through the chip's 128 KiB window): the
// status word, then the maker/device word. Ready, the status word reads 11 11 80 01. After an
// erase or a program the chip is busy for a while, and a busy chip answers in one of the
// forms below: models differ, and no single bit of the answer is agreed.
constexpr uint32_t kFlashReadyWord = 0x11118001;

enum class FlashBusyForm {
    StatusBit1,   // 11 11 80 03 + id: bit 1 of the status word set
    StatusByte2,  // 11 11 00 01 + id: the third status byte clear, bit 1 too
    IdMissing,    // 11 11 80 01 + 00 00 00 00: the status word reads as ready, the id does not
};

struct FlashRamOptions {
    enum class Presence {
        Chip,       // a chip answers
        NoChipOpen, // no chip: every read is open bus, commands go nowhere
        NoChipFF,   // no chip, pulled-up data lines: every read is 0xFF
    };
    uint32_t chip_id = kFlashMx29l1101;
    Presence presence = Presence::Chip;
    uint32_t busy_polls = 2; // status reads that report busy after each erase or program
    FlashBusyForm busy_form = FlashBusyForm::StatusBit1;
    // How long each erase or program keeps the chip busy (besides busy_polls), in the order
    // they come; those past the end of the list take its last entry. Empty: no time.
    std::vector<std::chrono::milliseconds> busy_times;
    // From the erase or program with this index on (0: the first) the chip never gets ready
    // again; -1: it always does.
    int hang_from = -1;
    // The chip starts in read mode, as another program may leave it, instead of status mode.
    bool starts_in_read_mode = false;
};

// A 1 Mbit FlashRAM as open dumpers drive it:
//   E1000000               status/id mode (the mode the chip starts in)
//   F0000000               read mode: the 128 KiB array from 0x08000000
//   4B000000|page 78000000 D2000000   erase the 16 KiB sector holding that 128-byte page to FF
//   3C000000 78000000 D2000000        erase the whole chip
//   B4000000               page buffer mode: WriteMemory at 0x08000000 fills the 128-byte
//                          buffer (set to FF by this command)
//   A5000000|page D2000000 program the page: each byte becomes old AND buffer
// D2000000 without an armed erase or program does nothing; after it the chip is in status
// mode and busy: until it is ready it ignores every command but E1000000 (and WriteMemory to
// the page buffer). Other words are recorded and ignored.
// The MX29L1100 (00C2001E) counts addresses in 16-bit words in read mode: a read transfer that
// starts at 0x08000000 + a returns the array from 2 * a on, as the open dumpers expect (they
// set 0x08000000 + 64 * k and read 128 bytes). The other chips read linearly.
class FlashRamChip : public SaveChip {
public:
    explicit FlashRamChip(std::vector<uint8_t> bytes = {}, FlashRamOptions options = {});

    SaveKind kind() const override { return SaveKind::FlashRam; }
    std::optional<uint8_t> read(uint32_t address, uint32_t transfer_start) const override;
    void read_done(uint32_t start, uint32_t length) override;
    void write(uint32_t address, const uint8_t *data, uint32_t count,
               const SaveCorruption &corruption) override;
    std::vector<uint8_t> contents() const override { return array_; }
    void set_contents(std::vector<uint8_t> bytes) override;

    const FlashRamOptions &options() const { return options_; }
    // Every command word received, in order.
    const std::vector<uint32_t> &commands() const { return commands_; }
    bool busy() const;

private:
    enum class Mode { Status, Read, PageBuffer };
    enum class Armed { Nothing, EraseSector, EraseChip, Program };

    void command(uint32_t word, const SaveCorruption &corruption);
    void execute(const SaveCorruption &corruption);
    uint8_t statusByte(uint32_t offset) const;
    bool answers() const { return options_.presence == FlashRamOptions::Presence::Chip; }

    FlashRamOptions options_;
    std::vector<uint8_t> array_;
    std::array<uint8_t, kFlashPageSize> buffer_{};
    std::vector<uint32_t> commands_;
    Mode mode_ = Mode::Status;
    Armed armed_ = Armed::Nothing;
    uint32_t erasePage_ = 0;
    bool eraseChosen_ = false;
    uint32_t programPage_ = 0;
    uint32_t busyPolls_ = 0;
    std::chrono::steady_clock::time_point busyUntil_{};
    uint32_t executes_ = 0; // erases and programs carried out
    bool hung_ = false;
};

} // namespace sim
