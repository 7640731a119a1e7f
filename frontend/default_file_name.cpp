/*
 * Derives the default names of output files from the cartridge's known names and from the raw
 * header's internal name, and picks a path in a folder that is not already in use.
 */
#include "frontend/default_file_name.h"

#include "cartridge/rom_header.h"
#include "engine/output_name.h"
#include "engine/save_backup.h"

QString default_file_base_name(const CartridgeNames &names)
{
    // Each candidate is cleaned in turn; one that cleans to nothing falls through to the next.
    for (const QString *name : {&names.noIntroName, &names.title, &names.headerName}) {
        const QString cleaned = file_name_title(*name);
        if (!cleaned.isEmpty())
            return cleaned;
    }
    return QStringLiteral("cartridge");
}

QString header_internal_name(const uint8_t *header, std::size_t size)
{
    const std::optional<RomHeader> view = RomHeader::read(header, size);
    // A header whose byte order is unknown gives an empty name, not bytes read in the wrong order.
    return view && view->orderKnown() ? view->name() : QString();
}

QString unused_file_path(const QString &folder, const QString &baseName, const QString &extension)
{
    return first_free_path({folder, baseName, extension}, false);
}
