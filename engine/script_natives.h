#pragma once

#include <squirrel.h>

// Natives offered to the operation script. The first argument of each is the handle d (the
// transfer); mapper/n64.nut documents them for script authors.
//
// Buffer natives. Stack: 1 this, 2 d, 3 address, 4 length.
//   cpu_read   appends up to length bytes of cartridge data to the buffer (at most 12 MiB).
//   read_range appends the length bytes of cartridge data from address on to the buffer, in
//              reads whose lengths the host chooses from the speed it measures (ReadLengths),
//              with progress after each read and Cancel seen before each.
//   cpu_write  sends the next length bytes of the buffer to the save memory at address.
// Bus natives, for save chips that take command words and report status:
//   set_address(d, address)       places the reader's bus at address.
//   write_word(d, address, word)  writes one 32-bit word, big-endian, at address.
//   read_bytes(d, address, count) places the bus at address, makes one transfer and returns its
//                                 first count bytes (1..64) as an array of integers; the rest
//                                 of the transfer is discarded.
//   bus_commands(d, steps[, count])
//                                 sends the steps in one write of CMD.CMD, in order, each an
//                                 array: ["address", a] places the bus at a, ["word", a, w]
//                                 writes the 32-bit word w big-endian at a (a chip's command).
//                                 With count (1..64), then makes one transfer where the bus
//                                 stands and returns its first count bytes as above. For
//                                 commands that do not change the save (a chip's id, status,
//                                 read mode).
//   save_commands(d, steps)       the same for commands that change the save (a sector erase,
//                                 a page program), in a save write only; a step may also be
//                                 ["data", a, n]: the next n bytes of the buffer, written at a.
// Clock natives, for waiting on a chip by time:
//   clock_ms(d)                   milliseconds since the run began, on a clock that never goes
//                                 back.
//   sleep_ms(d, ms)               waits ms milliseconds (0..1000).
// Every native that writes or places the bus refuses addresses outside the save memory
// (0x08000000..0x0FFFFFFF). In a save write, the first cpu_write, write_word or save_commands
// makes the run uninterruptible (Transfer::beginUninterruptible).
SQInteger cpu_read(HSQUIRRELVM vm);
SQInteger read_range(HSQUIRRELVM vm);
SQInteger cpu_write(HSQUIRRELVM vm);
SQInteger bus_set_address(HSQUIRRELVM vm);
SQInteger bus_write_word(HSQUIRRELVM vm);
SQInteger bus_read_bytes(HSQUIRRELVM vm);
SQInteger bus_commands(HSQUIRRELVM vm);
SQInteger save_commands(HSQUIRRELVM vm);
SQInteger clock_ms(HSQUIRRELVM vm);
SQInteger sleep_ms(HSQUIRRELVM vm);

// The save memory's part of the cartridge address space.
constexpr SQInteger kSaveDomainFirst = 0x08000000;
constexpr SQInteger kSaveDomainLast = 0x0FFFFFFF;
// The most bytes read_bytes and bus_commands return.
constexpr SQInteger kReadBytesMax = 64;
// The most steps one bus_commands or save_commands takes.
constexpr SQInteger kCommandStepsMax = 64;
// The longest sleep_ms.
constexpr SQInteger kSleepMsMax = 1000;
