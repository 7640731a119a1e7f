/*
 * Re-reads a dump block by block and checks each block against the first pass held in `data`.
 * read_dump_again walks the blocks in order, reading each into one reused buffer, and hands any
 * block that differs to settleBlock. settleBlock keeps re-reading that block until a read matches
 * either the first pass or an earlier re-read. Block outcomes go to the optional BlockEvents
 * through report, repaired data is rewritten in the output file at its offset, and progress goes
 * to OperationEvents after each block. Cancel is checked only between blocks, and the first read
 * or write failure ends the pass.
 */
#include "engine/second_read.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/block_events.h"
#include "engine/operation_events.h"
#include "engine/output_file.h"
#include "engine/rom_reads.h"

namespace {

using Block = std::vector<uint8_t>;

enum class BlockResult { Agreed, Repaired, Unstable, ReadFailed };

// A differing block: more reads until one agrees with any earlier read (the first pass
// included); the agreed data goes into `first`.
BlockResult settleBlock(const CartIoRoutines &cart, uint8_t *first, uint32_t offset,
                        uint32_t length, Block second, uint64_t &bytesRead)
{
    // Holds the differing second read and every later re-read that matched nothing, so this vector
    // grows by one block per failed attempt, up to five blocks.
    std::vector<Block> reads;
    reads.push_back(std::move(second));
    for (int attempt = 0; attempt < kSecondReadRetries; ++attempt) {
        Block next(length);
        if (!read_rom_at(cart, offset, next.data(), length))
            return BlockResult::ReadFailed;
        bytesRead += length;
        // A re-read equal to the first pass confirms it: the second read was the odd one out, and
        // `first` stays as it was.
        if (std::memcmp(next.data(), first, length) == 0)
            return BlockResult::Agreed;
        // Trace: first pass A, second read B. Re-read C matches neither and is kept. A later
        // re-read B matches the kept second read, so B is copied over A and the result is
        // Repaired.
        const bool agrees = std::any_of(reads.begin(), reads.end(),
                                        [&next](const Block &read) { return read == next; });
        if (agrees) {
            std::memcpy(first, next.data(), length);
            return BlockResult::Repaired;
        }
        reads.push_back(std::move(next));
    }
    // Four re-reads that matched nothing earlier leave the first pass in place, unconfirmed.
    return BlockResult::Unstable;
}

void report(BlockEvents *blocks, uint32_t offset, uint32_t length, BlockState state)
{
    if (blocks)
        blocks->blocks(offset, length, state);
}

} // namespace

SecondRead read_dump_again(const CartIoRoutines &cart, uint8_t *data, uint32_t size,
                           OutputFile &output,
                           OperationEvents &events, const CancelToken &cancel,
                           BlockEvents *blocks)
{
    SecondRead pass;
    // Sized for one block, or for the whole dump when that is smaller. For example, 600 KiB gives
    // blocks of 256, 256 and 88 KiB, the last one reached through resize.
    Block block(std::min(size, kSecondReadBlock));
    // The bus is placed once for the pass, and again only after the re-reads of a block that
    // differed moved it elsewhere.
    bool placed = false;
    for (uint32_t offset = 0; offset < size; offset += kSecondReadBlock) {
        if (cancel.load() != 0) {
            pass.result = SecondRead::Result::Cancelled;
            return pass;
        }
        const uint32_t length = std::min(kSecondReadBlock, size - offset);
        block.resize(length);
        const bool read = placed ? read_rom_on(cart, offset, block.data(), length)
                                 : read_rom_at(cart, offset, block.data(), length);
        // A successful read lets the next block continue where the bus stands; a failed one ends
        // the pass just below.
        placed = read;
        if (!read) {
            report(blocks, offset, length, BlockState::Failed);
            pass.result = SecondRead::Result::ReadFailed;
            return pass;
        }
        pass.bytesRead += length;
        uint8_t *const first = data + offset;
        if (std::memcmp(block.data(), first, length) == 0) {
            report(blocks, offset, length, BlockState::Compared);
        } else {
            report(blocks, offset, length, BlockState::ReadAgain);
            // settleBlock reads with read_rom_at, so the next block must place the bus again.
            placed = false;
            switch (settleBlock(cart, first, offset, length, block, pass.bytesRead)) {
            // The first pass stood, so neither the buffer nor the file changes.
            case BlockResult::Agreed:
                break;
            case BlockResult::Repaired:
                report(blocks, offset, length, BlockState::Repaired);
                pass.repairedBlocks << offset;
                // The buffer already holds the agreed data; the file needs it at the same offset
                // too, or the dump on disk keeps the first pass.
                if (!output.writeAt(offset, first, length)) {
                    pass.result = SecondRead::Result::WriteFailed;
                    return pass;
                }
                break;
            case BlockResult::Unstable:
                report(blocks, offset, length, BlockState::Unstable);
                // An unstable block does not stop the pass; the result turns Unstable only after
                // the last block.
                pass.unstableBlocks << offset;
                break;
            case BlockResult::ReadFailed:
                report(blocks, offset, length, BlockState::Failed);
                pass.result = SecondRead::Result::ReadFailed;
                return pass;
            }
        }
        events.progress(int32_t(offset + length), int32_t(size));
    }
    if (!pass.unstableBlocks.isEmpty())
        pass.result = SecondRead::Result::Unstable;
    return pass;
}
