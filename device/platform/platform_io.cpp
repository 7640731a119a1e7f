#include "device/platform/platform_io.h"

#include <atomic>

#include "device/platform/linux_platform_io.h"

namespace platform {

namespace {

std::atomic<const PlatformIo *> &current()
{
    static std::atomic<const PlatformIo *> io{&system_platform_io()};
    return io;
}

} // namespace

const PlatformIo &platform_io()
{
    return *current().load();
}

ScopedPlatformIo::ScopedPlatformIo(const PlatformIo &replacement)
    : previous_(current().exchange(&replacement))
{
}

ScopedPlatformIo::~ScopedPlatformIo()
{
    current().store(previous_);
}

} // namespace platform
