/*
 * Runs a dump's hashing and file writes on a lower-priority thread that trails the reading thread.
 * publish() raises a shared count of final bytes under the mutex and wakes the thread, which
 * hashes and writes up to that count in 1 MiB pieces. finish() or the destructor ends the thread,
 * and finish() then hashes any remainder on the caller's thread.
 */
#include "engine/dump_hash_thread.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

#include "engine/output_file.h"
#include <system_error>

DumpHashThread::DumpHashThread(const uint8_t *data, OutputFile *output,
                               std::function<void()> prepare)
    : data_(data), output_(output), prepare_(std::move(prepare))
{
    try {
        // A failed start leaves thread_ not joinable, so finish() and the destructor skip the
        // join.
        thread_ = std::thread(&DumpHashThread::run, this);
    } catch (const std::system_error &) {
        // No thread to be had: finish() hashes the whole buffer on the caller's thread.
    }
}

DumpHashThread::~DumpHashThread()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void DumpHashThread::publish(std::size_t count)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        published_ = std::max(published_, count);
    }
    wake_.notify_one();
}

const DumpHasher &DumpHashThread::finish(std::size_t count)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        published_ = std::max(published_, count);
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    hashUpTo(count);
    return hasher_;
}

void DumpHashThread::run()
{
    // The reads come first: hashing keeps up with them on what time they leave free.
    ::setpriority(PRIO_PROCESS, ::gettid(), kNiceness);
    if (prepare_)
        prepare_();
    for (;;) {
        std::size_t target = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return abandoned_ || finishing_ || published_ > hashed_; });
            // When finishing, the thread leaves only once it has caught up with the published
            // count.
            if (abandoned_ || (finishing_ && published_ == hashed_))
                return;
            target = published_;
        }
        hashUpTo(target);
    }
}

void DumpHashThread::hashUpTo(std::size_t end)
{
    // abandoned_ is checked once per piece, so a large backlog stops within about 1 MiB.
    while (hashed_ < end && !abandoned_) {
        const std::size_t piece = std::min(kPiece, end - hashed_);
        hasher_.addData(data_ + hashed_, piece);
        if (output_ && !outputFailed() && !output_->writeAt(hashed_, data_ + hashed_, piece))
            outputError_ = output_->errorNumber() != 0 ? output_->errorNumber() : EIO;
        hashed_ += piece;
    }
}
