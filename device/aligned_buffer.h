#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A zero-filled byte buffer aligned for uncached (O_DIRECT) reads. Large buffers are mapped
// from the kernel, which hands out zeroed pages only when they are first touched, so a dump's
// buffer costs nothing before its data arrives. Allocation failure leaves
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

    // Makes the pages of [offset, offset + length) present and writable without touching what
    // they hold, so that a transfer into them takes no page faults on its way: a large buffer's
    // pages otherwise arrive one fault at a time while the data does. Safe while another thread
    // writes to the range. Does nothing where the system cannot.
    void preparePages(std::size_t offset, std::size_t length) const;

private:
    struct Free {
        std::size_t mappedSize;   // non-zero: the pages came from mmap (value-initialised: 0)
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, Free> data_;
    std::size_t size_ = 0;
};
