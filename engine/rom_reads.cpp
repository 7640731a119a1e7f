#include "engine/rom_reads.h"

#include "device/cart_bus.h"

bool read_rom_at(uint32_t offset, uint8_t *buffer, uint32_t length)
{
    const CartIoRoutines &cart = cart_io_routines();
    if (!cart.set_address || !cart.read)
        return false;
    const uint32_t address = kCartRomBase + offset;
    if (cart.set_address(address) == 0)
        return false;
    return cart.read(address, buffer, length) == length;
}

bool rewind_rom()
{
    const CartIoRoutines &cart = cart_io_routines();
    return cart.set_address && cart.set_address(kCartRomBase) != 0;
}
