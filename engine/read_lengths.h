#pragma once

#include <chrono>
#include <cstdint>

// The lengths of the reads of a long range, chosen by the host from the speed it measures: each
// read takes about kReadTime, so that progress moves and Cancel is seen several times a second
// on a slow reader (1 MB/s), while on a fast one each read is long enough for its own cost (the
// system calls, the device file opened and closed) to vanish beside the transfer (40 MB/s).
// The first read is kFirstRead long; a read grows at most kGrowth-fold over the one before;
// every length is a multiple of kReadStep from kShortestRead to kLongestRead, or what is left
// of the range.
class ReadLengths {
public:
    static constexpr uint32_t kReadStep = 64 * 1024;
    static constexpr uint32_t kFirstRead = 256 * 1024;
    static constexpr uint32_t kShortestRead = kReadStep;
    static constexpr uint32_t kLongestRead = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kReadTime{200};
    static constexpr uint32_t kGrowth = 4;

    // The length of the next read when `left` bytes of the range are still to come.
    uint32_t next(uint64_t left) const;
    // A read of `bytes` took `time`: the next length follows its speed.
    void measured(uint32_t bytes, std::chrono::nanoseconds time);

private:
    uint32_t length_ = kFirstRead;
};
