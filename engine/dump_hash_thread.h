#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "cartridge/dump_verification.h"

class OutputFile;

// Hashes a buffer on a thread of its own while another thread fills it from the start, in
// order. The filling thread publishes how many bytes at the start of the buffer are final; the
// hash thread follows that count, so that by the time the last byte has arrived nearly all of
// the buffer is hashed and the data is never read back from a file.
//
// The destructor stops and joins the thread on every path (a failed or cancelled dump simply
// lets the object go). Should no thread be available, finish() hashes everything itself.
class DumpHashThread {
public:
    // `data` must stay valid and its published bytes unchanged until finish() or destruction.
    // With an output file, the thread also writes each piece it has hashed at its offset, so
    // that the filling thread only reads. `prepare`, when given, runs on the thread first,
    // while the first bytes arrive: it readies the rest of the buffer for the filling thread
    // (Transfer::preparePages).
    explicit DumpHashThread(const uint8_t *data, OutputFile *output = nullptr,
                            std::function<void()> prepare = {});
    ~DumpHashThread();

    DumpHashThread(const DumpHashThread &) = delete;
    DumpHashThread &operator=(const DumpHashThread &) = delete;

    // Bytes below `count` are final. Called by the filling thread; a smaller count than one
    // published before is ignored.
    void publish(std::size_t count);

    // Hashes everything below `count` that the thread has not reached yet, ends the thread and
    // returns the hashes of data[0, count).
    const DumpHasher &finish(std::size_t count);

    // The output file refused a piece; no further piece is written. errno in outputError().
    bool outputFailed() const { return outputError_.load() != 0; }
    int outputError() const { return outputError_.load(); }

private:
    void run();
    void hashUpTo(std::size_t end);

    // The thread stops at this granularity when told to go, so that abandoning a large backlog
    // does not hold up a failed run.
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    // The thread's niceness: below the thread that reads, which it must never hold up.
    static constexpr int kNiceness = 10;

    const uint8_t *const data_;
    OutputFile *const output_;
    const std::function<void()> prepare_;
    std::atomic<int> outputError_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t published_ = 0;   // guarded by mutex_
    bool finishing_ = false;      // guarded by mutex_: hash what is published, then end
    std::atomic<bool> abandoned_{false};   // set under mutex_: end as soon as possible
    // Only the hash thread touches these until it has been joined.
    std::size_t hashed_ = 0;
    DumpHasher hasher_;
    std::thread thread_;   // declared last: starts once everything above is in place
};
