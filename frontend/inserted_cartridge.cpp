#include "frontend/inserted_cartridge.h"

#include "engine/cartridge_probe.h"
#include "frontend/user_settings.h"

std::optional<CartridgeKeys> inserted_cartridge_keys()
{
    CartridgeProbe probe = probe_cartridge(chosen_reader_folder());
    if (probe.outcome != CartridgeProbe::Outcome::Read)
        return std::nullopt;
    return cartridge_keys(probe.header.data(), probe.header.size());
}

bool same_cartridge(const CartridgeKeys &a, const CartridgeKeys &b)
{
    return a == b;
}
