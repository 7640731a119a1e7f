#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/cart_bus.h"
#include "sim/reader_faults.h"
#include "sim/reader_protocol.h"
#include "sim/save_chip.h"

namespace sim {

constexpr uint32_t kMarkerSize = 0x10000;
constexpr uint32_t kFirmwareOffset = 0x8000;
constexpr const char *kDefaultFirmware = "N64SIM FW 1.0.0";

constexpr const char *kCommandFileName = "CMD.CMD";
constexpr const char *kMarkerFileName = "K-DRIVER.DMP";
constexpr const char *kDumpFileName = "DUMP.ROM";

struct RejectedBlock {
    uint32_t file_index = 0;  // which CMD.CMD write (index into command_files())
    uint32_t block_index = 0; // block within that write
    std::string reason;
    std::vector<uint8_t> bytes;
};

// A block the firmware accepted and carried out.
struct ReaderCommand {
    uint8_t command = 0;  // 0x01 OpenSession, 0x02 SetAddress, 0x04 WriteMemory
    uint32_t address = 0; // SetAddress / WriteMemory
    uint32_t count = 0;   // WriteMemory: declared data bytes
};

// The reader's firmware as the three device files show it. Thread-safe: the operation worker
// may drive it while a test inspects it.
class ReaderModel {
public:
    // A cartridge with a flat SRAM holding `sram` (empty: no save memory answers).
    explicit ReaderModel(std::vector<uint8_t> rom, std::vector<uint8_t> sram = {},
                         std::string firmware = kDefaultFirmware);
    // A cartridge with the given save chip (make_save_chip, FlashRamChip, ...); null: none.
    // (A template so that a literal {} for the save still means the SRAM bytes above.)
    template <typename Chip,
              typename = std::enable_if_t<std::is_base_of<SaveChip, Chip>::value>>
    ReaderModel(std::vector<uint8_t> rom, std::unique_ptr<Chip> save,
                std::string firmware = kDefaultFirmware)
        : ReaderModel(std::move(rom), std::unique_ptr<SaveChip>(std::move(save)),
                      std::move(firmware), ChipTag{})
    {
    }

    // --- device files ---------------------------------------------------------------------
    bool present() const; // false once unplugged
    bool has_marker() const;
    // K-DRIVER.DMP: 64 KiB, the firmware text at 0x8000.
    uint32_t read_marker(uint8_t *buffer, uint32_t length, uint64_t offset) const;
    // CMD.CMD: a truncation starts a new command file; data is parsed as 512-byte blocks as
    // soon as each block is complete; end_command_file() rejects a trailing partial block.
    bool begin_command_file();
    bool write_command_data(uint64_t offset, const uint8_t *data, uint32_t length);
    void end_command_file();
    uint64_t command_file_size() const;
    // DUMP.ROM: a read at offset 0 starts a transfer at the current bus address; a read at
    // offset k continues that transfer at its start + k. The bus address ends after the last
    // byte delivered.
    uint32_t read_dump(uint64_t offset, uint8_t *buffer, uint32_t length);

    // --- state and record -----------------------------------------------------------------
    uint32_t bus_address() const;
    // The save image, whatever the save kind (SRAM bytes, the three banks in order, the
    // FlashRAM array; empty without save memory), and its replacement.
    std::vector<uint8_t> sram() const;
    void set_sram(std::vector<uint8_t> sram);
    SaveKind save_kind() const;
    // FlashRAM only (empty otherwise): the array, its replacement, every command word received.
    std::vector<uint8_t> flash() const;
    void set_flash(std::vector<uint8_t> array);
    std::vector<uint32_t> flash_commands() const;

    // The ROM repeats up to `window` bytes from 0x10000000 before open bus starts (0, or a
    // window no larger than the ROM: no mirror).
    void set_rom_mirror(uint32_t window);
    uint32_t rom_mirror() const;
    const std::vector<uint8_t> &rom() const { return rom_; } // never changes
    std::string firmware() const { return firmware_; }
    std::vector<RejectedBlock> rejected_blocks() const;
    std::vector<ReaderCommand> accepted_commands() const;
    std::vector<std::vector<uint8_t>> command_files() const; // every CMD.CMD, as written
    uint64_t dump_bytes_delivered() const;

    ReaderFaults faults() const;
    void set_faults(const ReaderFaults &faults);
    void unplug();

    // The byte a read at bus address `address` returns, without faults (FlashRAM: in its
    // current mode, as the first byte of a transfer).
    uint8_t bus_byte(uint32_t address) const;

private:
    struct ChipTag {};
    ReaderModel(std::vector<uint8_t> rom, std::unique_ptr<SaveChip> save, std::string firmware,
                ChipTag);

    void parseCompleteBlocks();
    void executeBlock(const uint8_t *block, uint32_t blockIndex);
    void reject(const uint8_t *bytes, uint32_t size, uint32_t blockIndex, std::string reason);
    void fillFromBus(uint32_t address, uint8_t *out, uint32_t length,
                     uint32_t transferStart) const;
    // Bytes of the ROM window at ROM offset `offset` copied in one piece (0: open bus there).
    uint32_t copyRom(uint32_t offset, uint8_t *out, uint32_t length) const;
    uint8_t busByte(uint32_t address, uint32_t transferStart) const;

    mutable std::mutex mutex_;
    std::condition_variable answering_;   // a stalled reader's reads wait on it
    const std::vector<uint8_t> rom_;
    const std::string firmware_;
    std::unique_ptr<SaveChip> save_;
    uint32_t romMirror_ = 0;
    uint64_t readSerial_ = 0;
    ReaderFaults faults_;
    bool unplugged_ = false;
    uint32_t busAddress_ = kRomBase;
    uint32_t transferStart_ = kRomBase;
    uint64_t delivered_ = 0;
    std::chrono::steady_clock::time_point throttleReady_{};
    std::vector<std::vector<uint8_t>> commandFiles_;
    uint64_t parsedUpTo_ = 0;
    std::vector<RejectedBlock> rejected_;
    std::vector<ReaderCommand> accepted_;
};

} // namespace sim
