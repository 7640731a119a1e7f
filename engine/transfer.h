#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "device/aligned_buffer.h"
#include "device/cart_bus.h"

class BlockEvents;
class DumpHashThread;
class OperationEvents;
class OutputFile;

// Set to non-zero to ask a running operation to stop at its next transfer.
using CancelToken = std::atomic<int>;

// The data of one scripted run and where it stands: the buffer, the position at which the
// next native call reads or writes, the cartridge routines of the session, where progress goes
// and whether the user asked to stop. The script's handle `d` resolves to it.
//
// A reading run may stream what arrives: to a hash thread following the final bytes and to
// the output file, so that the dump is on disk and hashed by the time its last byte arrives.
class Transfer {
public:
    // `routines`: the cartridge routines of the session the transfer runs in.
    Transfer(std::size_t size, OperationEvents &events, const CancelToken &cancel,
             const CartIoRoutines &routines);

    bool allocated() const { return !buffer_.empty(); }
    // Readies the buffer's pages from `offset` on for the data to come (AlignedBuffer::
    // preparePages); any thread may call it while the transfer goes on.
    void preparePages(std::size_t offset, std::size_t length) const
    {
        buffer_.preparePages(offset, length);
    }
    uint8_t *data() { return buffer_.data(); }
    const uint8_t *data() const { return buffer_.data(); }
    int32_t size() const { return static_cast<int32_t>(buffer_.size()); }
    int32_t position() const { return position_; }
    int32_t remaining() const { return size() - position_; }
    bool complete() const { return position_ == size(); }

    // A Cancel press, unless the run is past the point of no return (see beginUninterruptible).
    bool cancelRequested() const { return !uninterruptible_ && cancel_.load() != 0; }
    // Whether the user pressed Cancel, whatever the run makes of it.
    bool cancelPressed() const { return cancel_.load() != 0; }

    // A save write whose first change has gone to the cartridge runs to its end: stopping it
    // there would leave a mix of the old and the new save. From this call on
    // cancelRequested() is false, and the events hear once that the write has begun. Only a
    // transfer made for a save write (setGuardsSaveWrite) takes notice; the natives that
    // change the save (an SRAM write, a sector erase, a page program) call it before they
    // send, the ones that only ask (a chip's id or status) never do.
    void setGuardsSaveWrite(bool guards) { guardsSaveWrite_ = guards; }
    void beginUninterruptible();
    bool uninterruptible() const { return uninterruptible_; }
    // Called by the natives at each step of an uninterruptible save write: logs once that a Cancel
    // pressed meanwhile waits for the write to finish.
    void noteCancelWhileUninterruptible();
    const CartIoRoutines &routines() const { return routines_; }
    OperationEvents &events() const { return events_; }
    // Milliseconds since the transfer was made, on a clock that never goes back.
    int64_t elapsedMs() const;

    void streamTo(DumpHashThread *hashes, OutputFile *output);
    // A dump's first pass: each piece that arrives is reported to `blocks` as read (null: none).
    void reportBlocksTo(BlockEvents *blocks) { blocks_ = blocks; }

    // `count` more bytes at the position are final: hashes and output file get them, the
    // position moves past them and progress is reported. False when the output file could
    // not take them.
    bool advance(int32_t count);

    // The system error behind the last failed step, 0 when none.
    int lastError() const { return lastError_; }
    void setLastError(int number) { lastError_ = number; }

private:
    AlignedBuffer buffer_;
    int32_t position_ = 0;
    OperationEvents &events_;
    const CancelToken &cancel_;
    CartIoRoutines routines_;
    DumpHashThread *hashes_ = nullptr;
    OutputFile *output_ = nullptr;
    BlockEvents *blocks_ = nullptr;
    int lastError_ = 0;
    bool guardsSaveWrite_ = false;
    bool uninterruptible_ = false;
    bool cancelNoted_ = false;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};
