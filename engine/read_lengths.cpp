#include "engine/read_lengths.h"

#include <algorithm>

uint32_t ReadLengths::next(uint64_t left) const
{
    return uint32_t(std::min<uint64_t>(left, length_));
}

void ReadLengths::measured(uint32_t bytes, std::chrono::nanoseconds time)
{
    // A short read (the end of the range, a reader that stopped) says little about the speed.
    if (bytes < length_ / 2)
        return;
    const uint64_t longest = std::min<uint64_t>(kLongestRead, uint64_t(length_) * kGrowth);
    uint64_t wanted = longest;
    if (time.count() > 0) {
        const double perSecond = double(bytes) * 1e9 / double(time.count());
        const double forReadTime =
            perSecond * std::chrono::duration<double>(kReadTime).count();
        wanted = std::min<uint64_t>(longest, uint64_t(forReadTime));
    }
    wanted -= wanted % kReadStep;
    length_ = uint32_t(std::max<uint64_t>(wanted, kShortestRead));
}
