/*
 * Turns a ROM header into the fields and lines that Info and the dump report show. RomHeader::read
 * parses the bytes, the region code is put into words, detect_cic names the boot code, and the
 * check values become hex text. rows_sharing_header takes the keys that cartridge_keys draws from
 * the header and collects the titles of the table rows with the same keys.
 */
#include "engine/rom_header_lines.h"

#include <QCoreApplication>

#include "cartridge/boot_checksum.h"
#include "cartridge/cartridge_database.h"
#include "cartridge/hex_text.h"
#include "cartridge/rom_header.h"

namespace {

struct Text {
    // Gives tr() below the "RomHeader" translation context.
    Q_DECLARE_TR_FUNCTIONS(RomHeader)
};

QString regionName(uint8_t code)
{
    switch (code) {
    case 'E': return Text::tr("USA");
    case 'J': return Text::tr("Japan");
    case 'P': return Text::tr("Europe");
    case 'D': return Text::tr("Germany");
    case 'F': return Text::tr("France");
    case 'I': return Text::tr("Italy");
    case 'S': return Text::tr("Spain");
    case 'U': return Text::tr("Australia");
    // 'X' and 'Y' are shown as Europe, the same as 'P'.
    case 'X': case 'Y': return Text::tr("Europe");
    case 'A': return Text::tr("Asia");
    case 'B': return Text::tr("Brazil");
    case 'C': return Text::tr("China");
    case 'H': return Text::tr("Netherlands");
    case 'K': return Text::tr("Korea");
    case 'N': return Text::tr("Canada");
    case 'W': return Text::tr("Scandinavia");
    // An unlisted code gives an empty name, which rom_header_fields replaces with an "unknown"
    // text.
    default: return QString();
    }
}

} // namespace

RomHeaderFields rom_header_fields(const uint8_t *header, std::size_t size)
{
    RomHeaderFields fields;
    const std::optional<RomHeader> view = RomHeader::read(header, size);
    // A header that RomHeader::read rejects leaves every field at its default: empty strings and
    // version 0.
    if (!view)
        return fields;
    fields.name = view->name();
    fields.gameCode = view->gameCodeText();
    // In words; a code without a name is shown as it is, so that it can still be looked up.
    const uint8_t region = view->regionCode();
    fields.region = regionName(region);
    if (fields.region.isEmpty()) {
        // A printable code such as 'Z' is shown as "unknown (Z)"; space, control bytes and bytes
        // from 0x7F up give plain "unknown".
        const bool printable = region >= 0x20 && region < 0x7F && region != ' ';
        fields.region = printable ? Text::tr("unknown (%1)").arg(QLatin1Char(char(region)))
                                  : Text::tr("unknown");
    }
    fields.version = view->version();
    const CicDetection cic = detect_cic(header, size);
    // detect_cic gets the whole buffer, not only the header area; an unrecognised result gives
    // "unknown boot code".
    fields.cic = cic.recognised ? cic_name(cic.variant) : Text::tr("unknown boot code");
    fields.crc1 = hex32(view->crc1());
    fields.crc2 = hex32(view->crc2());
    return fields;
}

QStringList rom_header_lines(const RomHeaderFields &fields)
{
    return {Text::tr("Internal name: ") + fields.name,
            Text::tr("Game code: ") + fields.gameCode,
            Text::tr("Region: ") + fields.region,
            Text::tr("Version: ") + QString::number(fields.version),
            Text::tr("CIC: ") + fields.cic,
            Text::tr("Check values: %1 %2").arg(fields.crc1, fields.crc2)};
}

QStringList rom_header_lines(const uint8_t *header, std::size_t size)
{
    // Too short a buffer gives no lines at all, rather than lines with empty values.
    if (size < kRomHeaderSize)
        return {};
    return rom_header_lines(rom_header_fields(header, size));
}

QStringList rows_sharing_header(const uint8_t *header, std::size_t size)
{
    QStringList titles;
    const std::optional<CartridgeKeys> keys = cartridge_keys(header, size);
    // A header without keys matches no row.
    if (!keys)
        return titles;
    const CartridgeRecord *rows = CartridgeDatabase::rows();
    for (std::size_t i = 0; i < CartridgeDatabase::rowCount(); ++i) {
        // Every row is checked, so several matching rows give several titles, in table order.
        if (cartridge_record_keys(rows[i]) == *keys)
            titles << QString::fromUtf8(rows[i].title);
    }
    return titles;
}
