/*
 * Opens a session on the reader folder the user chose and probes the cartridge. It returns the
 * header's keys only when the probe read the header; a session that did not open, or any other
 * probe outcome, gives nothing.
 */
#include "frontend/inserted_cartridge.h"

#include "engine/cartridge_probe.h"
#include "engine/reader_session.h"
#include "frontend/user_settings.h"

std::optional<CartridgeKeys> inserted_cartridge_keys()
{
    const ReaderSession session = ReaderSession::open(chosen_reader_folder());
    if (!session.isOpen())
        return std::nullopt;
    const CartridgeProbe probe = probe_cartridge(session.routines());
    if (probe.outcome != CartridgeProbe::Outcome::Read)
        return std::nullopt;
    return cartridge_keys(probe.header.data(), probe.header.size());
}
