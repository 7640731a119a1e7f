/*
 * Simulates a FlashRAM save chip on the cartridge bus: a 128 KiB array, a 128-byte page buffer and
 * a mode (status, read or page buffer) that command words written to kFlashCommandAddress switch.
 * Erase and program words only arm an operation, and the execute word carries it out, drops the
 * chip into status mode and makes it busy. Busy lasts for a count of status polls, an optional
 * wall-clock time, or for good once hang_from is reached. read_done uses up the polls one bus
 * transfer at a time. options_ fixes presence, id and busy behaviour for the chip's whole life.
 */
#include "sim/flash_ram_chip.h"

#include <algorithm>
#include <utility>

#include "sim/cart_bus.h"

namespace sim {

namespace {

constexpr uint32_t kWindow = kFlashRamSize; // the chip answers reads in 0x08000000..0x0801FFFF

} // namespace

// Members are initialised in declaration order and options_ comes first, so mode_ already reads
// the moved-in options.
FlashRamChip::FlashRamChip(std::vector<uint8_t> bytes, FlashRamOptions options)
    : options_(std::move(options)),
      mode_(options_.starts_in_read_mode ? Mode::Read : Mode::Status)
{
    // The page buffer starts erased, so a program issued without a page buffer command ANDs with
    // FF and leaves the page unchanged.
    buffer_.fill(0xFF);
    set_contents(std::move(bytes));
}

void FlashRamChip::set_contents(std::vector<uint8_t> bytes)
{
    array_ = std::move(bytes);
    // Shorter contents are padded with erased FF bytes and longer ones are cut, so execute can
    // index the full 128 KiB without a bounds check.
    array_.resize(kFlashRamSize, 0xFF);
}

bool FlashRamChip::busy() const
{
    // A hung chip or a pending poll count reports busy before the clock is consulted.
    if (hung_ || busyPolls_ > 0)
        return true;
    // The clock is asked only for a chip that has been given a busy time (every byte read asks).
    return busyUntil_ != std::chrono::steady_clock::time_point()
        && std::chrono::steady_clock::now() < busyUntil_;
}

uint8_t FlashRamChip::statusByte(uint32_t offset) const
{
    uint32_t status = kFlashReadyWord;
    uint32_t id = options_.chip_id;
    if (busy()) {
        switch (options_.busy_form) {
        case FlashBusyForm::StatusBit1:
            status = 0x11118003;
            break;
        case FlashBusyForm::StatusByte2:
            status = 0x11110001;
            break;
        case FlashBusyForm::IdMissing:
            id = 0;
            break;
        }
    }
    // Each 8-byte group is the status word at offsets 0..3 and the id at 4..7, both big-endian:
    // offset 0x0D gives (0x0D & 7) = 5, so the id, shifted by 8 * (3 - 1) = 16, which is its
    // second byte.
    const uint32_t word = (offset & 7) < 4 ? status : id;
    return static_cast<uint8_t>(word >> (8 * (3 - (offset & 3))));
}

std::optional<uint8_t> FlashRamChip::read(uint32_t address, uint32_t transfer_start) const
{
    // NoChipFF answers FF anywhere in the window and nothing outside it; this is checked before
    // answers(), which would reject it.
    if (options_.presence == FlashRamOptions::Presence::NoChipFF)
        return address >= kSramBase && address - kSramBase < kWindow ? std::optional<uint8_t>(0xFF)
                                                                      : std::nullopt;
    if (!answers() || address < kSramBase || address - kSramBase >= kWindow)
        return std::nullopt;
    const uint32_t offset = address - kSramBase;
    switch (mode_) {
    case Mode::Status:
        return statusByte(offset);
    case Mode::Read: {
        uint32_t at = offset;
        // Example: a transfer from 0x08000040 reading 0x08000045 gives at = 2 * 0x40 + 5 = 0x85. A
        // transfer starting outside the window, or after the address, falls back to the linear
        // offset.
        if (options_.chip_id == kFlashMx29l1100 && transfer_start >= kSramBase
            && transfer_start <= address)
            at = 2 * (transfer_start - kSramBase) + (address - transfer_start);
        // With the doubled MX29L1100 addressing, a transfer starting in the window's upper half
        // points past the array and is not driven.
        if (at >= array_.size())
            return std::nullopt;
        return array_[at];
    }
    case Mode::PageBuffer:
        return std::nullopt;
    }
    return std::nullopt;
}

void FlashRamChip::read_done(uint32_t start, uint32_t length)
{
    const uint64_t end = uint64_t(start) + length;
    const bool touchesChip = end > kSramBase && start < kSramBase + kWindow;
    // One poll is used per transfer touching the window, however many status bytes it read.
    if (answers() && mode_ == Mode::Status && touchesChip && busyPolls_ > 0)
        --busyPolls_;
}

void FlashRamChip::write(uint32_t address, const uint8_t *data, uint32_t count,
                         const SaveCorruption &corruption)
{
    if (!answers())
        return;
    if (address == kFlashCommandAddress) {
        // Only whole 4-byte groups become commands, and a trailing 1 to 3 bytes are dropped; one
        // write can carry a whole arm-and-execute sequence, handled in order.
        for (uint32_t i = 0; i + 4 <= count; i += 4) {
            command(uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16
                            | uint32_t(data[i + 2]) << 8 | data[i + 3],
                    corruption);
        }
        return;
    }
    if (mode_ != Mode::PageBuffer || address < kSramBase || busy())
        return;
    for (uint32_t i = 0; i < count; ++i) {
        // Page offsets of 128 or more are dropped, so a write at 0x08000080 changes nothing.
        const uint64_t at = uint64_t(address - kSramBase) + i;
        if (at < kFlashPageSize)
            buffer_[at] = data[i];
    }
}

void FlashRamChip::command(uint32_t word, const SaveCorruption &corruption)
{
    // Recorded before the busy check, so commands() also lists the words a busy chip ignored.
    commands_.push_back(word);
    // A busy chip takes nothing but the status command.
    if (busy() && word >> 24 != kFlashStatusMode >> 24)
        return;
    // The low 10 bits select the page: 0x4B000123 names page 0x123.
    const uint32_t page = word & (kFlashPages - 1);
    switch (word >> 24) {
    case kFlashExecute >> 24:
        return execute(corruption);
    case kFlashStatusMode >> 24:
        mode_ = Mode::Status;
        return;
    case kFlashReadMode >> 24:
        mode_ = Mode::Read;
        return;
    case kFlashEraseSector >> 24:
        erasePage_ = page;
        eraseChosen_ = true;
        // Choosing a sector disarms any pending program or chip erase; the 78 word must follow to
        // arm it.
        armed_ = Armed::Nothing;
        return;
    case kFlashEraseChip >> 24:
        eraseChosen_ = false;
        armed_ = Armed::EraseChip;
        return;
    case kFlashEraseMode >> 24:
        // The 78 word arms a sector erase only after a 4B word, keeps a chip erase armed after 3C,
        // and otherwise disarms.
        if (eraseChosen_)
            armed_ = Armed::EraseSector;
        else if (armed_ != Armed::EraseChip)
            armed_ = Armed::Nothing;
        return;
    case kFlashPageBufferMode >> 24:
        mode_ = Mode::PageBuffer;
        buffer_.fill(0xFF);
        return;
    case kFlashProgramPage >> 24:
        programPage_ = page;
        armed_ = Armed::Program;
        return;
    default:
        return; // unknown: recorded, nothing else
    }
}

void FlashRamChip::execute(const SaveCorruption &corruption)
{
    switch (armed_) {
    case Armed::Nothing:
        return;
    case Armed::EraseSector: {
        const uint32_t sectorStart =
                erasePage_ * kFlashPageSize / kFlashSectorSize * kFlashSectorSize;
        std::fill(array_.begin() + sectorStart, array_.begin() + sectorStart + kFlashSectorSize,
                  0xFF);
        break;
    }
    case Armed::EraseChip:
        std::fill(array_.begin(), array_.end(), 0xFF);
        break;
    case Armed::Program:
        for (uint32_t i = 0; i < kFlashPageSize; ++i) {
            const uint32_t at = programPage_ * kFlashPageSize + i;
            // The AND means programming can only clear bits; the buffer byte is first passed
            // through corrupted() with its array address.
            array_[at] &= corrupted(buffer_[i], at, corruption);
        }
        break;
    }
    armed_ = Armed::Nothing;
    eraseChosen_ = false;
    mode_ = Mode::Status;
    // Only operations actually carried out reach here, since an unarmed execute has already
    // returned, so each restarts the poll count.
    busyPolls_ = options_.busy_polls;
    const std::vector<std::chrono::milliseconds> &times = options_.busy_times;
    if (!times.empty())
        busyUntil_ = std::chrono::steady_clock::now()
                + times[std::min<std::size_t>(executes_, times.size() - 1)];
    // With hang_from 2 the first two operations finish normally and the third leaves the chip busy
    // for good, since a busy chip never runs another execute.
    hung_ = options_.hang_from >= 0 && executes_ >= uint32_t(options_.hang_from);
    ++executes_;
}

} // namespace sim
