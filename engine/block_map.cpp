/*
 * Keeps one state per fixed-size block of a ROM, with a count per state, and turns them into the
 * dump report's text. The constructor puts every block in the Unread count. mark() moves whole
 * blocks between states as reads report them and adjusts the counts in step, so countsText() needs
 * no scan. The text functions only read the map.
 */
#include "engine/block_map.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(BlockMap)
};

} // namespace

std::array<BlockState, kBlockStateCount> block_states()
{
    return {BlockState::Unread,    BlockState::Read,     BlockState::Compared, BlockState::ReadAgain,
            BlockState::Repaired,  BlockState::Unstable, BlockState::Failed};
}

char block_state_char(BlockState state)
{
    switch (state) {
    case BlockState::Unread:
        return '.';
    case BlockState::Read:
        return 'o';
    case BlockState::Compared:
        return '+';
    case BlockState::ReadAgain:
        return '*';
    case BlockState::Repaired:
        return 'R';
    case BlockState::Unstable:
        return 'X';
    case BlockState::Failed:
        return '!';
    }
    // Only a value that names no state gets here.
    return '?';
}

QString block_state_name(BlockState state)
{
    switch (state) {
    case BlockState::Unread:
        return Text::tr("not read");
    case BlockState::Read:
        return Text::tr("read once");
    case BlockState::Compared:
        return Text::tr("same on both reads");
    case BlockState::ReadAgain:
        return Text::tr("read again");
    case BlockState::Repaired:
        return Text::tr("repaired");
    case BlockState::Unstable:
        return Text::tr("unstable");
    case BlockState::Failed:
        return Text::tr("did not arrive");
    }
    return {};
}

// blockSize_ is clamped to at least 1 and declared before states_, which it sizes by rounding up:
// 1 MiB + 1 byte in 256 KiB blocks gives 5 blocks, the last one byte long.
BlockMap::BlockMap(uint64_t romSize, uint32_t blockSize)
    : romSize_(romSize), blockSize_(std::max<uint32_t>(blockSize, 1)),
      states_(std::size_t((romSize + blockSize_ - 1) / blockSize_), BlockState::Unread)
{
    counts_[std::size_t(BlockState::Unread)] = blockCount();
}

void BlockMap::mark(uint64_t offset, uint64_t length, BlockState state)
{
    if (length == 0 || offset >= romSize_)
        return;
    // Clamping length before the add keeps the sum from wrapping, and end never passes romSize_.
    const uint64_t end = std::min(romSize_, offset + std::min(length, romSize_));
    for (uint64_t block = offset / blockSize_; block * blockSize_ < end; ++block) {
        const uint64_t last = std::min(romSize_, (block + 1) * blockSize_) - 1;
        // A block that is not yet whole ends the loop: with 256 KiB blocks, mark(0, 384 KiB)
        // changes block 0 and stops at block 1, whose last byte 524287 is not below 393216.
        if (last >= end)
            break;
        BlockState &current = states_[std::size_t(block)];
        // The old count drops before the new one rises, so marking a block with the state it
        // already has leaves the counts unchanged.
        --counts_[std::size_t(current)];
        current = state;
        ++counts_[std::size_t(current)];
    }
}

QStringList BlockMap::lines(int width) const
{
    // A width below 1 counts as 1.
    const std::size_t perLine = std::size_t(std::max(width, 1));
    QStringList lines;
    for (std::size_t first = 0; first < states_.size(); first += perLine) {
        const std::size_t end = std::min(states_.size(), first + perLine);
        QString line;
        line.reserve(int(end - first));
        for (std::size_t i = first; i < end; ++i)
            line += QLatin1Char(block_state_char(states_[i]));
        lines << line;
    }
    return lines;
}

QString BlockMap::countsText() const
{
    QStringList parts;
    for (const BlockState state : block_states()) {
        if (count(state) > 0)
            parts << QStringLiteral("%1 %2").arg(count(state)).arg(block_state_name(state));
    }
    return parts.isEmpty() ? Text::tr("none") : parts.join(QStringLiteral(", "));
}

QStringList BlockMap::text(int width) const
{
    QStringList legend;
    for (const BlockState state : block_states())
        legend << QStringLiteral("%1 %2").arg(QLatin1Char(block_state_char(state))).arg(block_state_name(state));
    QStringList text;
    // This is an integer division: 262144-byte blocks print 256.
    text << Text::tr("Map: one character per block of %1 KiB, %2 blocks a line")
                .arg(blockSize_ / 1024)
                .arg(std::max(width, 1));
    text << lines(width);
    text << Text::tr("Legend: %1").arg(legend.join(QStringLiteral(", ")));
    text << Text::tr("Blocks: %1").arg(countsText());
    return text;
}
