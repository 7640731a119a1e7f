#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/command_block.h"
#include "device/device_session.h"

// File transport to the reader. Lengths and counts are byte counts; failures show as 0 or a
// short count, never as a message.

// Searches the candidate volumes for the reader's marker file. `start` names the first drive
// to try ("c:" in every caller; "a:".."c:" all mean the first candidate volume);
// `reader_folder` is the folder the user chose for the reader, if any. Fills device_session()
// and returns true when found.
bool find_device(const char *start, const std::string &reader_folder = std::string());

// The volumes the last find_device probed, in search order: the entries of
// N64_READER_VOLUMES (platform::kReaderVolumesVariable) first, then the folder the user chose,
// then the removable volumes the platform saw. Empty when there were none. Meant for telling the user where the client
// looked when no reader was found.
std::vector<std::string> last_search_candidates();

// The system error (an errno value, for strerror) behind the most recent device call on the
// calling thread: every call of this file sets it, to 0 when it went through or when it came
// short without a system cause (the reader delivered nothing, a file ended early).
int device_last_error();

uint32_t read_file_at(const char *path, uint8_t *buffer, uint32_t length, uint32_t offset);
uint32_t write_whole_file(const char *path, const uint8_t *buffer, uint32_t length);

// CRC-16/XMODEM of the first length - 2 bytes of block.
uint16_t block_crc16(const uint8_t *block, uint32_t length);

// Stamps the marker and CRC of each 512-byte block in place and writes all of them to CMD.CMD
// in one write. Returns length on success, 0 on failure.
uint32_t send_blocks(uint8_t *blocks, uint32_t length);

// Reads DUMP.ROM at offset; returns the bytes delivered into buffer. A piece shorter than
// 1024 bytes is read as a 1024-byte transfer into the bounce buffer; what arrives beyond the
// request stays pending in device_session() and is handed over first by the next read at
// offset 0, before anything new is read. A transfer that comes short is continued until
// length bytes arrived or the reader delivers nothing (a failure included). A read at any
// other offset than 0 discards what is pending and continues its own transfer at
// offset + what arrived.
uint32_t read_dump_at(uint32_t offset, uint8_t *buffer, uint32_t length);

// One transfer of DUMP.ROM at offset and nothing more: discards what is pending, makes one
// read (1024 bytes into the bounce buffer when length is below that), hands over at most
// length bytes and discards the rest; a short transfer is not continued. For a few status
// bytes whose neighbours nobody wants.
uint32_t read_dump_once(uint32_t offset, uint8_t *buffer, uint32_t length);

// Forgets the pending rest of the last DUMP.ROM transfer (send_blocks does this for every
// command, find_device for every search).
void discard_pending_dump();

// Copy the 20 bytes of the label or firmware text; a null out does nothing.
void get_device_label(char *out);
void get_device_firmware(char *out);
