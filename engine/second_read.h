#pragma once

#include <QVector>
#include <cstdint>

#include "engine/transfer.h"

class BlockEvents;
class OperationEvents;
class OutputFile;
struct CartIoRoutines;

// The second read of a dump that no known good dump proves. The cartridge is read again block by
// block and each block compared with the first pass as it arrives; a block that differs is read
// up to four more times until two of its reads (the first pass included) agree, and the agreed
// data replaces it in the buffer and in the output file. Only one block's reads are held at a
// time.
constexpr uint32_t kSecondReadBlock = 256 * 1024;   // the script's chunk size
constexpr int kSecondReadRetries = 4;

struct SecondRead {
    enum class Result {
        Stable,      // every block agreed over two reads; the buffer holds the agreed data
        Unstable,    // some blocks never agreed (unstableBlocks)
        Cancelled,
        ReadFailed,  // a block did not arrive whole
        WriteFailed, // the output file did not take a repaired block
    };
    Result result = Result::Stable;
    QVector<uint32_t> unstableBlocks;   // offsets of the blocks no two reads agreed on
    QVector<uint32_t> repairedBlocks;   // offsets of the blocks whose agreed data replaced the first pass
    uint64_t bytesRead = 0;             // by this pass and its re-reads
};

// Reads data[0, size) again from the cartridge (ROM offset 0 on) through the routines of an
// open session and repairs it as above, reporting progress against `size`, and each block's
// outcome to `blocks` when given (read again as soon as it differs).
SecondRead read_dump_again(const CartIoRoutines &cart, uint8_t *data, uint32_t size,
                           OutputFile &output,
                           OperationEvents &events, const CancelToken &cancel,
                           BlockEvents *blocks = nullptr);
