/*
 * Holds one scripted run's buffer and position. advance marks bytes as final and pushes them, in
 * order, to block events, the hash thread, the output file and progress. beginUninterruptible and
 * noteCancelWhileUninterruptible turn a guarded save write's first change into a point after which
 * a Cancel is only logged, once.
 */
#include "engine/transfer.h"

#include <QCoreApplication>

#include "engine/block_events.h"
#include "engine/dump_hash_thread.h"
#include "engine/operation_events.h"
#include "engine/output_file.h"

Transfer::Transfer(std::size_t size, OperationEvents &events, const CancelToken &cancel,
                   const CartIoRoutines &routines)
    : buffer_(size), events_(events), cancel_(cancel), routines_(routines)
{
}

void Transfer::streamTo(DumpHashThread *hashes, OutputFile *output)
{
    hashes_ = hashes;
    output_ = output;
}

bool Transfer::advance(int32_t count)
{
    if (count <= 0)
        return true;
    const int32_t start = position_;
    // The position moves before publishing, since the hash thread is given the new end of the
    // final bytes. A false return below leaves the position moved, with lastError_ holding the
    // cause.
    position_ += count;
    if (blocks_)
        blocks_->blocks(uint64_t(start), uint64_t(count), BlockState::Read);
    if (hashes_) {
        hashes_->publish(static_cast<std::size_t>(position_));
        if (hashes_->outputFailed()) {
            lastError_ = hashes_->outputError();
            return false;
        }
    }
    if (output_ && !output_->writeAt(uint64_t(start), buffer_.data() + start, std::size_t(count))) {
        lastError_ = output_->errorNumber();
        return false;
    }
    events_.progress(position_, size());
    return true;
}

void Transfer::beginUninterruptible()
{
    // Guarded so that saveWriteBegun fires at most once per transfer, and never for a transfer not
    // made for a save write.
    if (!guardsSaveWrite_ || uninterruptible_)
        return;
    uninterruptible_ = true;
    events_.saveWriteBegun();
}

int64_t Transfer::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - started_)
        .count();
}

void Transfer::noteCancelWhileUninterruptible()
{
    // Logs only once, and only when a guarded write has begun and Cancel is actually pressed.
    if (!guardsSaveWrite_ || !uninterruptible_ || cancelNoted_ || cancel_.load() == 0)
        return;
    cancelNoted_ = true;
    events_.line(LineKind::Warning, QCoreApplication::translate(
        "FamicomThread",
        "Cancel pressed: the save write has begun and finishes first, so that the cartridge "
        "does not keep half of the old save and half of the new one."));
}
