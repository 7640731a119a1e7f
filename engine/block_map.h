#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/block_events.h"
#include "engine/second_read.h"

// The map of a dump: one state per block of the ROM (the second read's blocks), the count of
// blocks in each state, and the map as text for the dump report.
class BlockMap {
public:
    BlockMap() = default;
    // A map of `romSize` bytes, every block unread. The last block may be short.
    explicit BlockMap(uint64_t romSize, uint32_t blockSize = kSecondReadBlock);

    uint64_t romSize() const { return romSize_; }
    uint32_t blockSize() const { return blockSize_; }
    int blockCount() const { return int(states_.size()); }
    BlockState state(int block) const { return states_[std::size_t(block)]; }   // 0 <= block < blockCount()
    int count(BlockState state) const { return counts_[std::size_t(state)]; }

    // Every block whose last byte lies in [offset, offset + length) takes `state`: a block read
    // in pieces changes once its last piece arrives. Bytes past the ROM are ignored.
    void mark(uint64_t offset, uint64_t length, BlockState state);

    // One character per block, `width` blocks a line (the last line may be shorter), no spaces.
    QStringList lines(int width = kLineWidth) const;
    // The whole text: a heading, the lines, the legend and the counts.
    QStringList text(int width = kLineWidth) const;
    // "46 compared, 2 repaired": the states that have blocks, in the legend's order.
    QString countsText() const;

    static constexpr int kLineWidth = 64;   // 16 MiB a line with 256 KiB blocks

private:
    uint64_t romSize_ = 0;
    uint32_t blockSize_ = kSecondReadBlock;
    std::vector<BlockState> states_;
    std::array<int, kBlockStateCount> counts_{};
};

// Every state, in the legend's order.
std::array<BlockState, kBlockStateCount> block_states();
// The state's character in the text form.
char block_state_char(BlockState state);
// The state's name in the legend: "read", "compared", ...
QString block_state_name(BlockState state);
