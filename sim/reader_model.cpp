/*
 * Models the reader's firmware behind its three device files; the public methods that touch
 * mutable state lock mutex_, so a worker thread and a test can share one instance. CMD.CMD writes
 * build up in the newest command file. Each complete 512-byte block is checked for marker, CRC,
 * group, command and zero padding, then either carried out or recorded in rejected_ with a reason.
 * Carrying out a block moves the bus address or writes save memory. DUMP.ROM reads take bytes from
 * the cartridge bus at the address the commands and earlier reads left: ROM and its mirror from
 * kRomBase on, the save chip below it, open bus where neither answers. faults_ can cap, corrupt,
 * stall, throttle or end these reads.
 */
#include "sim/reader_model.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "sim/bus_faults.h"
#include "sim/flash_ram_chip.h"
#include "sim/sram_chip.h"

namespace sim {

namespace {

constexpr uint32_t kBlock = kBlockSize;

// Little-endian: bytes 01 00 00 10 give 0x10000001.
uint32_t le32(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

bool allZero(const uint8_t *from, const uint8_t *to)
{
    return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

} // namespace

// Wraps the bytes in an SramChip; ChipTag selects the private constructor instead of the template
// one.
ReaderModel::ReaderModel(std::vector<uint8_t> rom, std::vector<uint8_t> sram,
                         std::string firmware)
    : ReaderModel(std::move(rom),
                  std::unique_ptr<SaveChip>(std::make_unique<SramChip>(std::move(sram))),
                  std::move(firmware), ChipTag{})
{
}

// A null save is replaced by make_save_chip(SaveKind::None); save_ is dereferenced below without
// null checks.
ReaderModel::ReaderModel(std::vector<uint8_t> rom, std::unique_ptr<SaveChip> save,
                         std::string firmware, ChipTag)
    : rom_(std::move(rom)),
      firmware_(std::move(firmware)),
      save_(save ? std::move(save) : make_save_chip(SaveKind::None))
{
}

bool ReaderModel::present() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !unplugged_;
}

bool ReaderModel::has_marker() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !unplugged_ && !faults_.marker_missing;
}

// The firmware text, at most 256 characters, sits at kFirmwareOffset among zeros. With the default
// 15-character text, offset 0x7FF0 and length 0x20 give 0x20 bytes: buffer[0x10..0x1E] holds the
// text and the other bytes are zero.
uint32_t ReaderModel::read_marker(uint8_t *buffer, uint32_t length, uint64_t offset) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (unplugged_ || faults_.marker_missing || offset >= kMarkerSize)
        return 0;
    // Reads are clipped at the 64 KiB end: offset 0xFFF0 with length 0x100 returns 0x10.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length, kMarkerSize - offset));
    std::memset(buffer, 0, count);
    const uint64_t textEnd = kFirmwareOffset + std::min<std::size_t>(firmware_.size(), 256);
    for (uint64_t at = std::max<uint64_t>(offset, kFirmwareOffset);
         at < std::min<uint64_t>(offset + count, textEnd); ++at)
        buffer[at - offset] = static_cast<uint8_t>(firmware_[at - kFirmwareOffset]);
    return count;
}

bool ReaderModel::begin_command_file()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (unplugged_ || faults_.fail_command_writes)
        return false;
    // A truncation opens a new file and restarts parsing at 0, so block indexes in rejections
    // count from that file's start.
    commandFiles_.emplace_back();
    parsedUpTo_ = 0;
    return true;
}

bool ReaderModel::write_command_data(uint64_t offset, const uint8_t *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (unplugged_ || faults_.fail_command_writes)
        return false;
    // A write with no begin_command_file first still opens a file.
    if (commandFiles_.empty())
        commandFiles_.emplace_back();
    std::vector<uint8_t> &file = commandFiles_.back();
    // Growing the file zero-fills any gap. Parsing advances only from parsedUpTo_, so bytes
    // rewritten inside an already parsed block are stored but not carried out again.
    if (file.size() < offset + length)
        file.resize(offset + length);
    std::memcpy(file.data() + offset, data, length);
    parseCompleteBlocks();
    return true;
}

void ReaderModel::end_command_file()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (commandFiles_.empty())
        return;
    const std::vector<uint8_t> &file = commandFiles_.back();
    // After 1000 bytes, block 0 ran when byte 512 arrived; here the last 488 bytes are rejected as
    // block 1 (512 / 512).
    if (parsedUpTo_ < file.size()) {
        reject(file.data() + parsedUpTo_, static_cast<uint32_t>(file.size() - parsedUpTo_),
               static_cast<uint32_t>(parsedUpTo_ / kBlock), "incomplete block");
        parsedUpTo_ = file.size();
    }
}

uint64_t ReaderModel::command_file_size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commandFiles_.empty() ? 0 : commandFiles_.back().size();
}

// Needs mutex_ held and at least one command file; both callers ensure that.
void ReaderModel::parseCompleteBlocks()
{
    const std::vector<uint8_t> &file = commandFiles_.back();
    while (parsedUpTo_ + kBlock <= file.size()) {
        executeBlock(file.data() + parsedUpTo_, static_cast<uint32_t>(parsedUpTo_ / kBlock));
        parsedUpTo_ += kBlock;
    }
}

void ReaderModel::executeBlock(const uint8_t *block, uint32_t blockIndex)
{
    // Checks run in order, so a block with both a bad marker and a bad CRC is reported only for
    // its marker.
    if (block[0] != kBlockMarker)
        return reject(block, kBlock, blockIndex, "missing 0x5A marker");
    // The CRC covers bytes 0..509 and is compared high byte first at 510.
    const uint16_t crc = xmodem_crc16(block, kBlock);
    if (block[kBlock - 2] != (crc >> 8) || block[kBlock - 1] != (crc & 0xFF))
        return reject(block, kBlock, blockIndex, "CRC mismatch");
    if (block[1] != kCommandGroup)
        return reject(block, kBlock, blockIndex, "unknown command group");

    const uint8_t *crcAt = block + kBlock - 2;
    switch (block[2]) {
    case kOpenSession:
        if (!allZero(block + 3, crcAt))
            return reject(block, kBlock, blockIndex, "OpenSession: parameter bytes not zero");
        // Resetting the transfer start as well makes a following DUMP.ROM read start at the ROM,
        // even one at a nonzero offset.
        busAddress_ = transferStart_ = kRomBase;
        accepted_.push_back({kOpenSession, 0, 0});
        return;
    case kSetAddress:
        if (!allZero(block + 7, crcAt))
            return reject(block, kBlock, blockIndex, "SetAddress: unused bytes not zero");
        busAddress_ = transferStart_ = le32(block + 3);
        accepted_.push_back({kSetAddress, busAddress_, 0});
        return;
    case kWriteMemory: {
        const uint32_t address = le32(block + kWriteAddressOffset);
        // The count is 16-bit. With a 9-byte header and a 2-byte CRC, 501 bytes fill the block
        // exactly; 502 is rejected.
        const uint32_t count =
                uint32_t(block[kWriteCountOffset]) | uint32_t(block[kWriteCountOffset + 1]) << 8;
        if (count > kMaxWritePayload)
            return reject(block, kBlock, blockIndex,
                          "WriteMemory: declared length exceeds the block");
        if (!allZero(block + kWritePayloadOffset + count, crcAt))
            return reject(block, kBlock, blockIndex, "WriteMemory: bytes after the data not zero");
        // Without a cartridge the block is still accepted but save memory is left unchanged.
        // corrupt_save goes to the chip, which XORs bytes as it stores them.
        if (!faults_.no_cartridge)
            save_->write(address, block + kWritePayloadOffset, count, faults_.corrupt_save);
        accepted_.push_back({kWriteMemory, address, count});
        return;
    }
    default:
        return reject(block, kBlock, blockIndex, "unknown command");
    }
}

void ReaderModel::reject(const uint8_t *bytes, uint32_t size, uint32_t blockIndex,
                         std::string reason)
{
    RejectedBlock rejected;
    // Callers only reach here with at least one command file, so size() - 1 is the newest one.
    rejected.file_index = static_cast<uint32_t>(commandFiles_.size() - 1);
    rejected.block_index = blockIndex;
    rejected.reason = std::move(reason);
    rejected.bytes.assign(bytes, bytes + size);
    rejected_.push_back(std::move(rejected));
}

// Returns how many bytes one memcpy can take. Past the ROM end the data repeats modulo its size up
// to romMirror_. Example: a 0x400000 ROM, mirror 0x1000000, offset 0x500000 and length 0x200000
// give at 0x100000 and n = min(0x200000, 0x300000, 0xB00000) = 0x200000. A window no larger than
// the ROM yields 0 here.
uint32_t ReaderModel::copyRom(uint32_t offset, uint8_t *out, uint32_t length) const
{
    const uint64_t size = rom_.size();
    if (offset < size) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, size - offset));
        std::memcpy(out, rom_.data() + offset, n);
        return n;
    }
    if (size == 0 || offset >= romMirror_)
        return 0;
    const uint64_t at = offset % size;
    const uint32_t n = static_cast<uint32_t>(
            std::min<uint64_t>({length, size - at, uint64_t(romMirror_) - offset}));
    std::memcpy(out, rom_.data() + at, n);
    return n;
}

uint8_t ReaderModel::busByte(uint32_t address, uint32_t transferStart) const
{
    uint8_t value = 0;
    // A ROM byte wins. Below kRomBase the save chip answers, given where the transfer began;
    // otherwise the byte is open bus.
    if (address >= kRomBase && copyRom(address - kRomBase, &value, 1) == 1)
        return value;
    if (address < kRomBase) {
        if (const std::optional<uint8_t> saved = save_->read(address, transferStart))
            return *saved;
    }
    return open_bus_byte(address);
}

uint8_t ReaderModel::bus_byte(uint32_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Passing the address as its own transfer start reads it as the first byte of a transfer.
    return busByte(address, address);
}

void ReaderModel::fillFromBus(uint32_t address, uint8_t *out, uint32_t length,
                              uint32_t transferStart) const
{
    uint32_t done = 0;
    // ROM runs are copied in bulk. Bytes copyRom cannot supply, below the ROM or past the mirror,
    // go one at a time through busByte.
    while (done < length) {
        const uint32_t at = address + done;
        const uint32_t copied =
                at >= kRomBase ? copyRom(at - kRomBase, out + done, length - done) : 0;
        if (copied > 0) {
            done += copied;
        } else {
            out[done] = busByte(at, transferStart);
            ++done;
        }
    }
}

uint32_t ReaderModel::read_dump(uint64_t offset, uint8_t *buffer, uint32_t length)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A stalled read blocks until set_faults clears stalled or unplug runs; both notify after
    // releasing the lock.
    answering_.wait(lock, [this] { return !faults_.stalled || unplugged_; });
    if (unplugged_)
        return 0;
    // Offset 0 opens a transfer at the address the last command or read left. After SetAddress
    // 0x08000000, a 512-byte read at 0 leaves the bus at 0x08000200, and a read at offset 512
    // starts from there.
    if (offset == 0)
        transferStart_ = busAddress_;
    const uint32_t start = transferStart_ + static_cast<uint32_t>(offset);

    uint64_t count = length;
    if (faults_.short_read_limit > 0)
        count = std::min<uint64_t>(count, faults_.short_read_limit);
    // With a limit of 4096, 3000 bytes already delivered and 2048 asked for, 1096 come back.
    // delivered_ then reaches 4096, the reader unplugs, and later reads return 0.
    if (faults_.unplug_after_bytes >= 0) {
        const uint64_t left = faults_.unplug_after_bytes > int64_t(delivered_)
                ? uint64_t(faults_.unplug_after_bytes) - delivered_
                : 0;
        count = std::min(count, left);
    }
    const uint32_t n = static_cast<uint32_t>(count);
    fillFromBus(start, buffer, n, transferStart_);
    // readSerial_ counts every read that gets here, zero-length ones included, and feeds the
    // flaky-bit pattern.
    apply_bus_faults(faults_, start, buffer, n, readSerial_++);
    if (!faults_.no_cartridge)
        save_->read_done(start, n);
    busAddress_ = start + n;
    delivered_ += n;
    if (faults_.unplug_after_bytes >= 0 && delivered_ >= uint64_t(faults_.unplug_after_bytes))
        unplugged_ = true;

    // Each read costs n / (mbps * 10^6) seconds added to the later of throttleReady_ and now, so
    // back-to-back reads queue up; 512 bytes at 1 MB/s cost 512 µs. The sleep happens after
    // unlocking, so other calls go on meanwhile.
    if (faults_.throttle_mbps > 0) {
        const auto now = std::chrono::steady_clock::now();
        const auto cost = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(n / (faults_.throttle_mbps * 1e6)));
        throttleReady_ = std::max(throttleReady_, now) + cost;
        const auto ready = throttleReady_;
        lock.unlock();
        std::this_thread::sleep_until(ready);
    }
    return n;
}

uint32_t ReaderModel::bus_address() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return busAddress_;
}

std::vector<uint8_t> ReaderModel::sram() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return save_->contents();
}

void ReaderModel::set_sram(std::vector<uint8_t> sram)
{
    std::lock_guard<std::mutex> lock(mutex_);
    save_->set_contents(std::move(sram));
}

SaveKind ReaderModel::save_kind() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return save_->kind();
}

std::vector<uint8_t> ReaderModel::flash() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Any other save kind gives an empty vector; set_flash likewise ignores them.
    return save_->kind() == SaveKind::FlashRam ? save_->contents() : std::vector<uint8_t>();
}

void ReaderModel::set_flash(std::vector<uint8_t> array)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (save_->kind() == SaveKind::FlashRam)
        save_->set_contents(std::move(array));
}

std::vector<uint32_t> ReaderModel::flash_commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a FlashRamChip keeps command words; other chips give an empty list.
    const auto *chip = dynamic_cast<const FlashRamChip *>(save_.get());
    return chip ? chip->commands() : std::vector<uint32_t>();
}

void ReaderModel::set_rom_mirror(uint32_t window)
{
    std::lock_guard<std::mutex> lock(mutex_);
    romMirror_ = window;
}

uint32_t ReaderModel::rom_mirror() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return romMirror_;
}

std::vector<RejectedBlock> ReaderModel::rejected_blocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rejected_;
}

std::vector<ReaderCommand> ReaderModel::accepted_commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

std::vector<std::vector<uint8_t>> ReaderModel::command_files() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commandFiles_;
}

uint64_t ReaderModel::dump_bytes_delivered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

ReaderFaults ReaderModel::faults() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void ReaderModel::set_faults(const ReaderFaults &faults)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_ = faults;
    }
    // Wakes any read waiting on a stall so it re-checks the new faults.
    answering_.notify_all();
}

void ReaderModel::unplug()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unplugged_ = true;
    }
    // Wakes stalled reads; they see unplugged_ and return 0.
    answering_.notify_all();
}

} // namespace sim
