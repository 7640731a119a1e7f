#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A zero-filled byte buffer aligned for uncached (O_DIRECT) reads. Allocation failure leaves
// the buffer empty (data() == nullptr) instead of throwing, so callers can report it.
class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size);

    uint8_t *data() { return data_.get(); }
    const uint8_t *data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return !data_; }

private:
    struct Free {
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, Free> data_;
    std::size_t size_ = 0;
};
