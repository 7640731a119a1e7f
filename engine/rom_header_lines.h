#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

// What the header area of a ROM says, as Info and the dump report show it.
struct RomHeaderFields {
    QString name;       // internal name, trailing spaces and NULs removed
    QString gameCode;   // "NGEE"
    QString region;     // in words: "USA", "Europe"
    int version = 0;    // the version byte
    QString cic;        // "CIC-6102", or "unknown boot code"
    QString crc1;       // the check values, 8 upper-case hex digits each
    QString crc2;
};

// `header` in native order, at least 0x40 bytes; the CIC needs the boot code (0x1000 bytes).
// Fewer than 0x40 bytes give empty fields.
RomHeaderFields rom_header_fields(const uint8_t *header, std::size_t size);

// "Internal name: ...", "Game code: ...", "Region: ...", "Version: ...", "CIC: ...",
// "Check values: ... ...".
QStringList rom_header_lines(const RomHeaderFields &fields);
QStringList rom_header_lines(const uint8_t *header, std::size_t size);

// The titles of the table's rows that share the header's check values and game code.
QStringList rows_sharing_header(const uint8_t *header, std::size_t size);
