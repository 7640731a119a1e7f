#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// The name a dump or a save read gets when the user names no file: taken from the identified
// cartridge, and never the name of a file that is already there. Both front ends use it.

// What is known of the cartridge's names; any of them may be empty.
struct CartridgeNames {
    QString noIntroName;   // the cartridge table's No-Intro name
    QString title;         // the cartridge table's title
    QString headerName;    // the internal name in the ROM header (header_internal_name)
};

// The first of noIntroName, title and headerName that leaves something once cleaned for a file
// name (file_name_title: no '/', control or format characters, no leading dots, a length any
// file system takes), else "cartridge". Without a folder or an extension.
QString default_file_base_name(const CartridgeNames &names);

// The internal name at 0x20..0x33 of a ROM header in native or 16-bit swapped order, with the
// padding around it removed; bytes outside printable ASCII are dropped. Empty when the header
// is shorter or its byte order is unknown.
QString header_internal_name(const uint8_t *header, std::size_t size);

// "<folder>/<baseName><extension>" (the extension with its dot, e.g. ".z64"), or, when a file or
// link of that name exists, the first free one of "<baseName> (2)<extension>",
// "<baseName> (3)<extension>", ...
QString unused_file_path(const QString &folder, const QString &baseName, const QString &extension);
