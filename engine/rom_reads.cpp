/*
 * Wraps the session's bus routines with the ROM base address: read_rom_at places the bus and then
 * reads, read_rom_on reads where the bus stands, and rewind_rom places the bus at the start.
 */
#include "engine/rom_reads.h"

#include "device/cart_bus.h"

bool read_rom_at(const CartIoRoutines &cart, uint32_t offset, uint8_t *buffer, uint32_t length)
{
    if (!cart.set_address || cart.set_address(kCartRomBase + offset) == 0)
        return false;
    return read_rom_on(cart, offset, buffer, length);
}

bool read_rom_on(const CartIoRoutines &cart, uint32_t offset, uint8_t *buffer, uint32_t length)
{
    return cart.read && cart.read(kCartRomBase + offset, buffer, length) == length;
}

bool rewind_rom(const CartIoRoutines &cart)
{
    return cart.set_address && cart.set_address(kCartRomBase) != 0;
}
