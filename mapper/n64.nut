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
//   cpu_read(d, address, length)   appends cartridge data to the buffer (dump, save read).
//   cpu_write(d, address, length)  sends the next bytes of the buffer to the save memory
//                                  (save write).
// The bus natives, in the save operations, drive save chips that take command words and
// report status; they do not touch the buffer:
//   set_address(d, address)        places the reader's bus at address.
//   write_word(d, address, word)   writes one 32-bit word, big-endian (one command block).
//   read_bytes(d, address, count)  places the bus at address, makes one transfer and returns
//                                  its first count bytes (1..64) as an array of integers; the
//                                  rest of the transfer is discarded.
// cpu_write and the bus natives refuse addresses outside the save memory
// (0x08000000..0x0FFFFFFF) with an error. After Cancel every native raises an error, except in
// a save write whose first byte has gone to the cartridge: that write runs to its end.
//
// The reader keeps its own bus position: a cpu_read at exactly the start of the save memory
// places it there first; every other read continues where the bus stands (after the previous
// read, or where set_address put it), and a session starts at the beginning of the ROM.

const ROM_BASE = 0x10000000;
const SAVE_BASE = 0x08000000;

// Bytes per ROM read: small enough that progress moves at least twice a second on a 1 MB/s
// reader, large enough that the cost of each call vanishes beside the transfer.
const ROM_CHUNK = 262144;

// Save memory is written in 512-byte pieces, one command each.
const SAVE_WRITE_CHUNK = 512;

// 768 Kbit SRAM: bank i answers in the window at SAVE_BASE + i * SRAM_BANK_WINDOW.
const SRAM_BANK_SIZE = 32768;
const SRAM_BANK_WINDOW = 0x40000;

// FlashRAM: command words go to FLASH_COMMAND; in status mode 8 bytes at SAVE_BASE read
// 11 11 80 01 (ready; 11 11 80 03 while busy) and the maker/device word.
const FLASH_COMMAND = 0x08010000;
const FLASH_PAGE = 128;
const FLASH_SECTOR = 16384;
// Status polls after one erase or program before the chip counts as hung: each poll is a
// round trip to the reader, so this is several seconds on the fastest of them.
const FLASH_STATUS_POLLS = 4000;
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

function cpu_dump(d, size, total)
{
    read_in_chunks(d, ROM_BASE, size, ROM_CHUNK);
}

function save_dump(d, size, total)
{
    read_in_chunks(d, SAVE_BASE, size, ROM_CHUNK);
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

function flash_command(d, word)
{
    write_word(d, FLASH_COMMAND, word);
}

// Brings the chip to a known state, reads its status and id, and returns the maker/device
// word; anything but a known FlashRAM is refused before a byte of the save is touched.
function flash_identify(d)
{
    flash_command(d, 0xD2000000);
    flash_command(d, 0xD2000000);
    flash_command(d, 0xE1000000);
    local id = read_bytes(d, SAVE_BASE, 8);
    local chip = -1;
    if (id.len() == 8 && id[0] == 0x11 && id[1] == 0x11 && id[2] == 0x80 && id[3] == 0x01)
        chip = (id[4] << 24) | (id[5] << 16) | (id[6] << 8) | id[7];
    if (!(chip in FLASH_CHIPS))
        throw "No FlashRAM answered (read " + hex_bytes(id) + ")";
    return chip;
}

// Polls the status until the chip is no longer busy (bit 1 of the status word's last byte).
function flash_wait(d, what)
{
    for (local poll = 0; poll < FLASH_STATUS_POLLS; ++poll) {
        flash_command(d, 0xE1000000);
        local status = read_bytes(d, SAVE_BASE, 8);
        if (status.len() == 8 && status[0] == 0x11 && status[1] == 0x11 && (status[3] & 0x02) == 0)
            return;
    }
    throw "FlashRAM still busy after " + what;
}

function save_dump_flash(d, size, total)
{
    local chip = flash_identify(d);
    flash_command(d, 0xF0000000);
    if (chip != FLASH_MX29L1100) {
        read_in_chunks(d, SAVE_BASE, size, ROM_CHUNK);
        return;
    }
    // The MX29L1100 counts addresses in 16-bit words: page k starts at SAVE_BASE + 64 * k.
    for (local done = 0; done < size; done += FLASH_PAGE) {
        local address = SAVE_BASE + done / 2;
        set_address(d, address);
        cpu_read(d, address, FLASH_PAGE);
    }
}

// Erases each sector, then programs the pages in order; the client reads the save back
// afterwards and compares.
function save_write_flash(d, size, total)
{
    flash_identify(d);
    local pagesPerSector = FLASH_SECTOR / FLASH_PAGE;
    for (local sector = 0; sector * FLASH_SECTOR < size; ++sector) {
        flash_command(d, 0x4B000000 | (sector * pagesPerSector));
        flash_command(d, 0x78000000);
        flash_command(d, 0xD2000000);
        flash_wait(d, "erasing sector " + sector);
    }
    for (local page = 0; page * FLASH_PAGE < size; ++page) {
        flash_command(d, 0xB4000000);
        cpu_write(d, SAVE_BASE, FLASH_PAGE);
        flash_command(d, 0xA5000000 | page);
        flash_command(d, 0xD2000000);
        flash_wait(d, "programming page " + page);
    }
    flash_command(d, 0xF0000000);
}
