#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

// A dump that holds no ROM data at all: what an empty slot or a cartridge without contact
// delivers. Such a dump is never written.
enum class BlankDump {
    AllFF,          // every byte 0xFF
    AllZero,        // every byte 0x00
    OpenBus,        // every 16-bit word the low half of its own bus address
    FillAndOpenBus, // 0x00 and 0xFF fill and open bus, and nothing else
};

// What `data` (a dump from ROM offset 0 on, `size` bytes) holds instead of data; nothing when
// it holds data. A ROM's header alone is data, so a real dump is told apart at its first word.
std::optional<BlankDump> blank_dump(const uint8_t *data, std::size_t size);

// "0xFF", "0x00", "open bus", "0x00 or 0xFF fill and open bus".
QString blank_dump_text(BlankDump blank);
