/*
 * Hands out zero-filled buffers aligned to 4096 bytes. Sizes of 1 MiB and up come from an
 * anonymous mmap; smaller ones come from posix_memalign and are zeroed with memset. The deleter's
 * mappedSize records which path was taken, so Free can choose munmap or free, and preparePages
 * acts only on mapped buffers.
 */
#include "device/aligned_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

// 1 MiB: the size from which a buffer is mapped instead of allocated.
constexpr std::size_t kMappedFrom = std::size_t(1) << 20;

} // namespace

AlignedBuffer::AlignedBuffer(std::size_t size)
{
    if (size == 0)
        return;
    if (size >= kMappedFrom) {
        void *const mapped =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        // A non-zero mappedSize marks the pointer for munmap of exactly this length.
        data_ = std::unique_ptr<uint8_t, Free>(static_cast<uint8_t *>(mapped), Free{size});
        size_ = size;
        return;
    }
    void *p = nullptr;
    if (posix_memalign(&p, kAlignment, size) != 0)
        return;
    std::memset(p, 0, size);
    // reset keeps the value-initialised deleter, whose mappedSize of 0 sends the pointer to
    // std::free.
    data_.reset(static_cast<uint8_t *>(p));
    size_ = size;
}

void AlignedBuffer::preparePages(std::size_t offset, std::size_t length) const
{
    if (!data_ || data_.get_deleter().mappedSize == 0 || offset >= size_)
        return;
    // Whole pages: the mapping starts on one.
    const std::size_t page = kAlignment;
    // Rounds down to the start of a page, e.g. offset 5000 becomes 4096.
    const std::size_t first = offset - offset % page;
    const std::size_t end = std::min(size_, offset + length);
    ::madvise(data_.get() + first, end - first, MADV_POPULATE_WRITE);
}

void AlignedBuffer::Free::operator()(uint8_t *p) const
{
    if (mappedSize != 0)
        ::munmap(p, mappedSize);
    else
        std::free(p);
}
