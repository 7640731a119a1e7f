#pragma once

#include <cstdint>

#include "device/command_block.h"
#include "device/device_session.h"

// File transport to the reader. Lengths and counts are byte counts; failures show as 0 or a
// short count, never as a message.

// Searches the candidate volumes for the reader's marker file. `start` names the first drive
// to try ("c:" in every caller; "a:".."c:" all mean the first candidate volume). Fills
// device_session() and returns true when found.
bool find_device(const char *start);

uint32_t read_file_at(const char *path, uint8_t *buffer, uint32_t length, uint32_t offset);
uint32_t write_whole_file(const char *path, const uint8_t *buffer, uint32_t length);

// CRC-16/XMODEM of the first length - 2 bytes of block.
uint16_t block_crc16(const uint8_t *block, uint32_t length);

// Stamps the marker and CRC of each 512-byte block in place and writes all of them to CMD.CMD
// in one write. Returns length on success, 0 on failure.
uint32_t send_blocks(uint8_t *blocks, uint32_t length);

// Reads DUMP.ROM at offset; returns the bytes delivered into buffer.
uint32_t read_dump_at(uint32_t offset, uint8_t *buffer, uint32_t length);

// Copy the 20 bytes of the label or firmware text; a null out does nothing.
void get_device_label(char *out);
void get_device_firmware(char *out);
