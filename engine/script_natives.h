#pragma once

#include <squirrel.h>

// Natives offered to the operation script. The first argument of each is the handle d (the
// transfer); mapper/n64.nut documents them for script authors.
//
// Buffer natives. Stack: 1 this, 2 d, 3 address, 4 length.
//   cpu_read   appends up to length bytes of cartridge data to the buffer.
//   cpu_write  sends the next length bytes of the buffer to the save memory at address.
// Bus natives, for save chips that take command words and report status:
//   set_address(d, address)       places the reader's bus at address.
//   write_word(d, address, word)  writes one 32-bit word, big-endian, at address.
//   read_bytes(d, address, count) places the bus at address, makes one transfer and returns its
//                                 first count bytes (1..64) as an array of integers; the rest
//                                 of the transfer is discarded.
// Every native that writes or places the bus refuses addresses outside the save memory
// (0x08000000..0x0FFFFFFF). In a save write, the first byte sent makes the run uninterruptible
// (Transfer::beginUninterruptible).
SQInteger cpu_read(HSQUIRRELVM vm);
SQInteger cpu_write(HSQUIRRELVM vm);
SQInteger bus_set_address(HSQUIRRELVM vm);
SQInteger bus_write_word(HSQUIRRELVM vm);
SQInteger bus_read_bytes(HSQUIRRELVM vm);

// The save memory's part of the cartridge address space.
constexpr SQInteger kSaveDomainFirst = 0x08000000;
constexpr SQInteger kSaveDomainLast = 0x0FFFFFFF;
// The most bytes read_bytes returns.
constexpr SQInteger kReadBytesMax = 64;
