/*
 * Reads the first bytes of the ROM through the open session: a 512-byte read whose data is thrown
 * away, then the header area, read twice and judged. Only a header read that succeeds fills the
 * result; otherwise outcome stays ReadFailed.
 */
#include "engine/cartridge_probe.h"

#include <utility>

#include "device/aligned_buffer.h"
#include "device/cart_bus.h"

namespace {

constexpr uint32_t kFirstReadSize = 512;

} // namespace

CartridgeProbe probe_cartridge(const CartIoRoutines &cart)
{
    CartridgeProbe probe;
    AlignedBuffer buffer(kFirstReadSize);
    if (buffer.empty()) {
        probe.outcome = CartridgeProbe::Outcome::NoMemory;
        return probe;
    }
    // The reader's first transfer after a session is read and set aside.
    if (cart.read)
        cart.read(0, buffer.data(), kFirstReadSize);
    HeaderReads reads = read_header_area(cart);
    if (!reads.read)
        return probe;
    probe.header = std::move(reads.first);
    probe.health = reads.health;
    probe.outcome = CartridgeProbe::Outcome::Read;
    return probe;
}
