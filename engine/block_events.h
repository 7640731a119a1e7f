#pragma once

#include <cstdint>

// What happened to the ROM's blocks during a dump, as the map of the cartridge shows it.
enum class BlockState : uint8_t {
    Unread,     // not read yet
    Read,       // read by the first pass
    Compared,   // the second read agreed with the first pass
    ReadAgain,  // the reads differed; read again until one agreed with the first pass
    Repaired,   // read again; two later reads agreed and replaced the first pass's data
    Unstable,   // read again; no two reads agreed
    Failed,     // a read of it did not arrive whole
};
constexpr int kBlockStateCount = 7;

// Where the dump's reads report their blocks. Called on the thread that reads, once a range of
// the ROM reached a state; the first pass reports each piece it reads, the second read each
// block it compares.
class BlockEvents {
public:
    virtual ~BlockEvents() = default;
    virtual void blocks(uint64_t offset, uint64_t length, BlockState state) = 0;
};
