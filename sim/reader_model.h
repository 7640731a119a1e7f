#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kRomBase = 0x10000000;
constexpr uint32_t kSramBase = 0x08000000;
constexpr uint32_t kMarkerSize = 0x10000;
constexpr uint32_t kFirmwareOffset = 0x8000;
// A WriteMemory block has room for this many data bytes between its header and its CRC.
constexpr uint32_t kMaxWritePayload = 501;
constexpr const char *kDefaultFirmware = "N64SIM FW 1.0.0";

constexpr const char *kCommandFileName = "CMD.CMD";
constexpr const char *kMarkerFileName = "K-DRIVER.DMP";
constexpr const char *kDumpFileName = "DUMP.ROM";

// Save bytes in [offset, offset + length) are XORed with xor_mask as WriteMemory stores them.
struct SaveCorruption {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint8_t xor_mask = 0;
};

struct ReaderFaults {
    bool marker_missing = false;       // K-DRIVER.DMP is absent
    int64_t unplug_after_bytes = -1;   // the reader vanishes once DUMP.ROM delivered this many
    uint32_t short_read_limit = 0;     // every DUMP.ROM read delivers at most this many; 0 off
    bool fail_command_writes = false;  // writes of CMD.CMD fail and reach nothing
    double throttle_mbps = 0;          // DUMP.ROM throughput cap in MB/s (10^6 bytes); 0 off
    SaveCorruption corrupt_save;
};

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
    explicit ReaderModel(std::vector<uint8_t> rom, std::vector<uint8_t> sram = {},
                         std::string firmware = kDefaultFirmware);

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
    std::vector<uint8_t> sram() const;
    void set_sram(std::vector<uint8_t> sram);
    const std::vector<uint8_t> &rom() const { return rom_; } // never changes
    std::string firmware() const { return firmware_; }
    std::vector<RejectedBlock> rejected_blocks() const;
    std::vector<ReaderCommand> accepted_commands() const;
    std::vector<std::vector<uint8_t>> command_files() const; // every CMD.CMD, as written
    uint64_t dump_bytes_delivered() const;

    ReaderFaults faults() const;
    void set_faults(const ReaderFaults &faults);
    void unplug();

    // The byte a read at bus address `address` returns.
    uint8_t bus_byte(uint32_t address) const;

private:
    void parseCompleteBlocks();
    void executeBlock(const uint8_t *block, uint32_t blockIndex);
    void reject(const uint8_t *bytes, uint32_t size, uint32_t blockIndex, std::string reason);
    void writeSave(uint32_t address, const uint8_t *data, uint32_t count);
    void fillFromBus(uint32_t address, uint8_t *out, uint32_t length) const;

    mutable std::mutex mutex_;
    const std::vector<uint8_t> rom_;
    const std::string firmware_;
    std::vector<uint8_t> sram_;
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

// CRC-16/XMODEM of the first length - 2 bytes (the firmware's own check of a block).
uint16_t xmodem_crc16(const uint8_t *data, std::size_t length);

} // namespace sim
