#pragma once

#include <cstdint>

// Cartridge commands on top of the transport, and the table of routines through which a reader
// session (engine/reader_session.h) reaches the cartridge: Info, the operations and the script
// natives read and write only through the table of the session they run in.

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

class CartCommandBatch;

struct CartIoRoutines {
    uint32_t (*set_address)(uint32_t address) = nullptr;
    uint32_t (*read)(uint32_t address, uint8_t *buffer, uint32_t length) = nullptr;
    uint32_t (*write_save)(uint32_t address, const uint8_t *data, int32_t length) = nullptr;
    uint32_t (*read_status)(uint32_t address, uint8_t *out, uint32_t length) = nullptr;
    uint32_t (*send_batch)(CartCommandBatch &batch) = nullptr;
    uint32_t (*read_once)(uint8_t *out, uint32_t length) = nullptr;
};

// The routines below as a table: what a session on the real transport uses.
CartIoRoutines cart_bus_routines();

// Opens a cartridge session (OpenSession); returns the bytes written, 512, or 0 on failure.
uint32_t session_start();
// Places the bus at address. What an earlier transfer left pending came from the old place
// and is discarded.
uint32_t cart_set_address(uint32_t address);
// Reads length bytes of cartridge data into buffer and returns the count delivered. Only a
// read at exactly kCartSaveBase places the bus (SetAddress) first; every other read takes
// what follows on the reader's bus. A read that starts at the address right after the
// previous one (address + what it delivered) first gets the bytes the previous transfer
// left pending; a read at any other address discards them.
uint32_t cart_read(uint32_t address, uint8_t *buffer, uint32_t length);
// Places the bus at address (SetAddress), then makes exactly one DUMP.ROM transfer and hands
// over at most length bytes of it; the rest of that transfer is discarded and nothing is left
// pending. Returns the bytes delivered, 0 when the SetAddress could not be sent. For reading a
// few status bytes (a FlashRAM status or id) without disturbing later reads.
uint32_t cart_read_status(uint32_t address, uint8_t *out, uint32_t length);
// Sends the batch's commands in one write of CMD.CMD; returns the bytes written, 0 on failure.
uint32_t cart_send_batch(CartCommandBatch &batch);
// One DUMP.ROM transfer where the bus stands (after the commands just sent), nothing more:
// hands over at most length bytes of it, discards the rest and leaves nothing pending.
uint32_t cart_read_once(uint8_t *out, uint32_t length);
// The save bytes as WriteMemory blocks (CartCommandBatch::writeMemory), all in one write of
// CMD.CMD; nothing (an empty CMD.CMD) for length 0 or below.
uint32_t save_write_blocks(uint32_t address, const uint8_t *data, int32_t length);
