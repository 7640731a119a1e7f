#pragma once

#include <cstdint>

// Cartridge commands on top of the transport, and the process-wide routine table through which
// the Info command and the script natives reach the cartridge.

constexpr uint32_t kCartRomBase = 0x10000000;
constexpr uint32_t kCartSaveBase = 0x08000000;

constexpr uint8_t kCartCommandGroup = 0x10;
constexpr uint8_t kCmdOpenSession = 0x01;
constexpr uint8_t kCmdSetAddress = 0x02;
constexpr uint8_t kCmdWriteMemory = 0x04;

// Data bytes carried by one WriteMemory block. The block has room for 501 bytes after its
// header, so a 512-byte chunk cannot travel in one block; each block carries at most this many
// and declares exactly the count it carries.
constexpr uint32_t kWriteMemoryPayload = 256;

struct CartIoRoutines {
    uint32_t (*set_address)(uint32_t address) = nullptr;
    uint32_t (*read)(uint32_t address, uint8_t *buffer, uint32_t length) = nullptr;
    uint32_t (*write_save)(uint32_t address, const uint8_t *data, int32_t length) = nullptr;
};

CartIoRoutines &cart_io_routines();

uint32_t session_start();
uint32_t cart_set_address(uint32_t address);
uint32_t cart_read(uint32_t address, uint8_t *buffer, uint32_t length);
uint32_t save_write_blocks(uint32_t address, const uint8_t *data, int32_t length);
