#include "device/aligned_buffer.h"

#include <cstdlib>
#include <cstring>

AlignedBuffer::AlignedBuffer(std::size_t size)
{
    if (size == 0)
        return;
    void *p = nullptr;
    if (posix_memalign(&p, kAlignment, size) != 0)
        return;
    std::memset(p, 0, size);
    data_.reset(static_cast<uint8_t *>(p));
    size_ = size;
}

void AlignedBuffer::Free::operator()(uint8_t *p) const
{
    std::free(p);
}
