// Operation script of the N64 cartridge reader client.
//
// The client calls one entry function per operation with the worker handle `d` and the size
// of the operation buffer (twice):
//   cpu_dump                               ROM dump
//   save_dump / save_write                 32 KiB SRAM (and a save of no known kind)
//   save_dump_flash / save_write_flash     1 Mbit FlashRAM
//   save_dump_banked / save_write_banked   768 Kbit SRAM, three 32 KiB banks
// The buffer natives move data strictly in sequence through that buffer, so each entry
// function moves exactly `size` bytes, in order:
//   read_range(d, address, length) appends the length bytes from address on to the buffer
//                                  (dump, save read); the client chooses the lengths of its
//                                  reads from the reader's speed.
//   cpu_read(d, address, length)   appends cartridge data to the buffer (dump, save read), at
//                                  most 12 MiB a call.
//   cpu_write(d, address, length)  sends the next bytes of the buffer to the save memory
//                                  (save write).
// The bus natives, in the save operations, drive save chips that take command words and
// report status; they do not touch the buffer:
//   set_address(d, address)        places the reader's bus at address.
//   write_word(d, address, word)   writes one 32-bit word, big-endian (one command block).
//   read_bytes(d, address, count)  places the bus at address, makes one transfer and returns
//                                  its first count bytes (1..64) as an array of integers; the
//                                  rest of the transfer is discarded.
//   bus_commands(d, steps[, count])
//                                  sends its steps in one write of CMD.CMD: ["address", a]
//                                  places the bus at a, ["word", a, w] writes the command word
//                                  w at a. With count (1..64) it then makes one transfer where
//                                  the bus stands and returns its first count bytes. For
//                                  commands that leave the save as it is (id, status, mode).
//   save_commands(d, steps)        the same for commands that change the save (erase, program),
//                                  in a save write; a step ["data", a, n] writes the next n
//                                  bytes of the buffer at a.
//   clock_ms(d)                    milliseconds since the operation began.
//   sleep_ms(d, ms)                waits ms milliseconds (0..1000).
// cpu_write and the bus natives refuse addresses outside the save memory
// (0x08000000..0x0FFFFFFF) with an error. After Cancel every native raises an error, except in
// a save write that has begun changing the cartridge (its first cpu_write, write_word or
// save_commands): that write runs to its end.
//
// The reader keeps its own bus position: a cpu_read at exactly the start of the save memory
// places it there first; every other read continues where the bus stands (after the previous
// read, or where set_address put it), and a session starts at the beginning of the ROM.

const ROM_BASE = 0x10000000;
const SAVE_BASE = 0x08000000;

// Bytes per save read.
const SAVE_READ_CHUNK = 262144;

// Save memory is written in pieces of this size, one write of CMD.CMD each: 64 WriteMemory
// blocks, 32 KiB of commands, the largest write the reader is known to take in one piece.
const SAVE_WRITE_CHUNK = 16384;

// 768 Kbit SRAM: bank i answers in the window at SAVE_BASE + i * SRAM_BANK_WINDOW.
const SRAM_BANK_SIZE = 32768;
const SRAM_BANK_WINDOW = 0x40000;

// FlashRAM: command words go to FLASH_COMMAND; in status mode 8 bytes at SAVE_BASE read
// 11 11 80 01 and the maker/device word when the chip is ready. A busy chip (after an erase or
// a program) answers otherwise, in forms that differ from model to model, and ignores every
// command but the status command.
const FLASH_COMMAND = 0x08010000;
const FLASH_STATUS = 0xE1000000;
const FLASH_READ = 0xF0000000;
const FLASH_EXECUTE = 0xD2000000;
const FLASH_ERASE_SECTOR = 0x4B000000;   // | first page of the sector
const FLASH_ERASE_MODE = 0x78000000;
const FLASH_PAGE_BUFFER = 0xB4000000;
const FLASH_PROGRAM_PAGE = 0xA5000000;   // | page
// The answer in status mode: FLASH_STATUS_SIZE bytes at SAVE_BASE, FLASH_STATUS_MARK twice,
// FLASH_STATUS_TYPE and FLASH_STATUS_READY when the chip is ready, then the maker/device word.
const FLASH_STATUS_SIZE = 8;
const FLASH_STATUS_MARK = 0x11;
const FLASH_STATUS_TYPE = 0x80;
const FLASH_STATUS_READY = 0x01;
const FLASH_ID_AT = 4;
// A command word, and what it covers of an SRAM that answers at FLASH_COMMAND.
const FLASH_WORD_SIZE = 4;
const FLASH_PAGE = 128;
const FLASH_SECTOR = 16384;
// How long a chip may stay busy, in milliseconds: a sector erase can take over a second on a
// worn chip, a page program a few milliseconds.
const FLASH_ERASE_MS = 10000;
const FLASH_PROGRAM_MS = 2000;
// For this long a busy chip is polled again at once (a page program is over in a few polls),
// later once a millisecond.
const FLASH_QUICK_POLLS_MS = 10;
const FLASH_MX29L1100 = 0x00C2001E;
FLASH_CHIPS <- {
    [0x00C2001E] = "MX29L1100",
    [0x00C2001D] = "MX29L1101",
    [0x003200F1] = "MN63F81MPN",
    [0x00C2008E] = "29L1100KC-15B0",
    [0x00C20084] = "29L1100KC-15B0",
};

function read_in_chunks(d, start, size, chunk)
{
    for (local done = 0; done < size; done += chunk) {
        local length = size - done < chunk ? size - done : chunk;
        cpu_read(d, start + done, length);
    }
}

function write_in_chunks(d, start, size)
{
    for (local done = 0; done < size; done += SAVE_WRITE_CHUNK) {
        local length = size - done < SAVE_WRITE_CHUNK ? size - done : SAVE_WRITE_CHUNK;
        cpu_write(d, start + done, length);
    }
}

// The whole ROM in one range: the client reads it as fast as the reader goes.
function cpu_dump(d, size, total)
{
    read_range(d, ROM_BASE, size);
}

function save_dump(d, size, total)
{
    read_in_chunks(d, SAVE_BASE, size, SAVE_READ_CHUNK);
}

function save_write(d, size, total)
{
    write_in_chunks(d, SAVE_BASE, size);
}

// 768 Kbit SRAM: a linear read would return the first bank's mirrors; each bank is read and
// written in its own window.
function save_dump_banked(d, size, total)
{
    for (local bank = 0; bank * SRAM_BANK_SIZE < size; ++bank) {
        local address = SAVE_BASE + bank * SRAM_BANK_WINDOW;
        set_address(d, address);
        cpu_read(d, address, SRAM_BANK_SIZE);
    }
}

function save_write_banked(d, size, total)
{
    for (local bank = 0; bank * SRAM_BANK_SIZE < size; ++bank)
        write_in_chunks(d, SAVE_BASE + bank * SRAM_BANK_WINDOW, SRAM_BANK_SIZE);
}

function hex_bytes(bytes)
{
    local digits = "0123456789ABCDEF";
    local text = "";
    foreach (i, b in bytes)
        text += (i > 0 ? " " : "") + digits[(b >> 4) & 15].tochar() + digits[b & 15].tochar();
    return text;
}

function same_bytes(a, b)
{
    if (a.len() != b.len())
        return false;
    foreach (i, x in a)
        if (x != b[i])
            return false;
    return true;
}

function word_at(bytes, at)
{
    return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

// The status command and the bus placed where the chip shows its answer go in one write; one
// transfer brings the 8 bytes back.
function flash_status(d)
{
    return bus_commands(d, [["word", FLASH_COMMAND, FLASH_STATUS], ["address", SAVE_BASE]],
                        FLASH_STATUS_SIZE);
}

// No FlashRAM answered: the commands may have landed on an SRAM's save (an SRAM answers
// through the whole save memory, FLASH_COMMAND included). What was there goes back, and is
// checked.
function put_back(d, kept, answer)
{
    bus_commands(d, [["word", FLASH_COMMAND, word_at(kept, 0)]]);
    local now = read_bytes(d, FLASH_COMMAND, FLASH_WORD_SIZE);
    if (!same_bytes(now, kept))
        throw "No FlashRAM answered (read " + hex_bytes(answer) + "), and the 4 bytes at "
            + "0x08010000 its commands reached could not be put back: they read "
            + hex_bytes(now) + " instead of " + hex_bytes(kept);
    throw "No FlashRAM answered (read " + hex_bytes(answer) + "); the bytes its commands "
        + "reached are as they were";
}

// Brings the chip to status mode and returns its ready answer: 11 11 80 01 and the
// maker/device word, as the chip shows it whenever it is ready. A chip still busy from an
// earlier command is waited for. Anything but a known FlashRAM is refused before a byte of the
// save is erased or programmed.
function flash_identify(d)
{
    local kept = read_bytes(d, FLASH_COMMAND, FLASH_WORD_SIZE);
    if (kept.len() != FLASH_WORD_SIZE)
        throw "The save memory could not be read at 0x08010000; no FlashRAM command was sent";
    local status = bus_commands(d, [["word", FLASH_COMMAND, FLASH_EXECUTE],
                                    ["word", FLASH_COMMAND, FLASH_EXECUTE],
                                    ["word", FLASH_COMMAND, FLASH_STATUS],
                                    ["address", SAVE_BASE]], FLASH_STATUS_SIZE);
    if (status.len() != FLASH_STATUS_SIZE || status[0] != FLASH_STATUS_MARK
        || status[1] != FLASH_STATUS_MARK)
        put_back(d, kept, status);
    local start = clock_ms(d);
    while (true) {
        local whole = status.len() == FLASH_STATUS_SIZE;
        local id = whole ? word_at(status, FLASH_ID_AT) : 0;
        if (whole && status[2] == FLASH_STATUS_TYPE && status[3] == FLASH_STATUS_READY && id != 0) {
            if (id in FLASH_CHIPS)
                return status;
            throw "No known FlashRAM answered (read " + hex_bytes(status) + ")";
        }
        if (clock_ms(d) - start >= FLASH_ERASE_MS)
            throw "The FlashRAM did not get ready (read " + hex_bytes(status) + ")";
        pause_after(d, start);
        status = flash_status(d);
    }
}

// Between two polls of a chip that has been busy for a while, the reader is left alone.
function pause_after(d, start)
{
    if (clock_ms(d) - start >= FLASH_QUICK_POLLS_MS)
        sleep_ms(d, 1);
}

// Polls until the chip's whole answer is its ready answer again, for at most `limit` ms.
function flash_wait(d, ready, limit, what)
{
    local start = clock_ms(d);
    while (true) {
        local status = flash_status(d);
        if (same_bytes(status, ready))
            return;
        if (clock_ms(d) - start >= limit)
            throw "The FlashRAM was not ready " + limit / 1000 + " s after " + what
                + " (status " + hex_bytes(status) + ")";
        pause_after(d, start);
    }
}

// Reads the array in read mode, then leaves the chip in status mode, where a look at the bus
// recognises it.
function save_dump_flash(d, size, total)
{
    local chip = word_at(flash_identify(d), FLASH_ID_AT);
    bus_commands(d, [["word", FLASH_COMMAND, FLASH_READ]]);
    if (chip != FLASH_MX29L1100) {
        read_in_chunks(d, SAVE_BASE, size, SAVE_READ_CHUNK);
    } else {
        // The MX29L1100 counts addresses in 16-bit words: page k starts at SAVE_BASE + 64 * k.
        for (local done = 0; done < size; done += FLASH_PAGE) {
            local address = SAVE_BASE + done / 2;
            set_address(d, address);
            cpu_read(d, address, FLASH_PAGE);
        }
    }
    bus_commands(d, [["word", FLASH_COMMAND, FLASH_STATUS]]);
}

// Erases each sector, then programs the pages in order, each step in one write and waited for
// until the chip is ready again; the chip ends in status mode. The client reads the save back
// afterwards and compares.
function save_write_flash(d, size, total)
{
    local ready = flash_identify(d);
    local pagesPerSector = FLASH_SECTOR / FLASH_PAGE;
    for (local sector = 0; sector * FLASH_SECTOR < size; ++sector) {
        save_commands(d, [["word", FLASH_COMMAND, FLASH_ERASE_SECTOR | (sector * pagesPerSector)],
                          ["word", FLASH_COMMAND, FLASH_ERASE_MODE],
                          ["word", FLASH_COMMAND, FLASH_EXECUTE]]);
        flash_wait(d, ready, FLASH_ERASE_MS, "erasing sector " + sector);
    }
    for (local page = 0; page * FLASH_PAGE < size; ++page) {
        save_commands(d, [["word", FLASH_COMMAND, FLASH_PAGE_BUFFER],
                          ["data", SAVE_BASE, FLASH_PAGE],
                          ["word", FLASH_COMMAND, FLASH_PROGRAM_PAGE | page],
                          ["word", FLASH_COMMAND, FLASH_EXECUTE]]);
        flash_wait(d, ready, FLASH_PROGRAM_MS, "programming page " + page);
    }
}
