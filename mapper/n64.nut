// Operation script of the N64 cartridge reader client.
//
// The client calls one entry function per operation with the worker handle `d` and the size
// of the operation buffer (twice). The natives move data strictly in sequence through that
// buffer, so each entry function moves exactly `size` bytes, in order:
//   cpu_read(d, address, length)   appends cartridge data to the buffer (Dump, Read RAM);
//   cpu_write(d, address, length)  sends the next bytes of the buffer to the save memory.
// The reader keeps its own bus position: a read at exactly the start of the save memory
// places it there first; every other read continues where the previous one stopped, and a
// session starts at the beginning of the ROM.

const ROM_BASE = 0x10000000;
const SAVE_BASE = 0x08000000;

// Bytes per ROM read: small enough that progress moves at least twice a second on a 1 MB/s
// reader, large enough that the cost of each call vanishes beside the transfer.
const ROM_CHUNK = 262144;

// Save memory is written in 512-byte pieces, one command each.
const SAVE_WRITE_CHUNK = 512;

function read_in_chunks(d, start, size, chunk)
{
    for (local done = 0; done < size; done += chunk) {
        local length = size - done < chunk ? size - done : chunk;
        cpu_read(d, start + done, length);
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
    for (local done = 0; done < size; done += SAVE_WRITE_CHUNK) {
        local length = size - done < SAVE_WRITE_CHUNK ? size - done : SAVE_WRITE_CHUNK;
        cpu_write(d, SAVE_BASE + done, length);
    }
}
