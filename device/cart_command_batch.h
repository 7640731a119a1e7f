#pragma once

#include <cstdint>
#include <vector>

// Cartridge commands that leave for the reader together, in one write of CMD.CMD: the reader
// carries them out in order. A sequence a save chip must see whole (a FlashRAM page program:
// page buffer command, data, program command, execute) cannot be split by a failed write, and
// a status poll costs one write instead of two.
class CartCommandBatch {
public:
    // SetAddress: places the bus at `address`.
    void setAddress(uint32_t address);
    // WriteMemory blocks carrying `length` bytes of `data` at `address` on (each block as many
    // as it holds, kWriteMemoryPayload).
    void writeMemory(uint32_t address, const uint8_t *data, uint32_t length);
    // One WriteMemory block of a 32-bit word, big-endian: a save chip's command word.
    void writeWord(uint32_t address, uint32_t word);

    bool empty() const { return blocks_.empty(); }
    // Bytes of CMD.CMD the batch takes: 512 per block.
    uint32_t size() const { return static_cast<uint32_t>(blocks_.size()); }
    // Stamps and writes every block in one write of CMD.CMD (an empty batch leaves CMD.CMD
    // empty). Returns the bytes written, 0 on failure.
    uint32_t send();

private:
    uint8_t *newBlock(uint8_t command);

    std::vector<uint8_t> blocks_;
};
