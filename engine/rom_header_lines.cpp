#include "engine/rom_header_lines.h"

#include <QCoreApplication>

#include "cartridge/boot_checksum.h"
#include "cartridge/cartridge_database.h"
#include "cartridge/rom_header.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(RomHeader)
};

QString hex32(uint32_t value)
{
    return QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// Printable ASCII only: the header comes from the cartridge.
QString printable(const uint8_t *bytes, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? QChar(bytes[i]) : QChar(' ');
    return text.trimmed();
}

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
    case 'X': case 'Y': return Text::tr("Europe");
    case 'A': return Text::tr("Asia");
    case 'B': return Text::tr("Brazil");
    case 'C': return Text::tr("China");
    case 'H': return Text::tr("Netherlands");
    case 'K': return Text::tr("Korea");
    case 'N': return Text::tr("Canada");
    case 'W': return Text::tr("Scandinavia");
    default: return QString();
    }
}

} // namespace

RomHeaderFields rom_header_fields(const uint8_t *header, std::size_t size)
{
    RomHeaderFields fields;
    if (size < kRomHeaderSize)
        return fields;
    fields.name = printable(header + 0x20, 20);
    fields.gameCode = printable(header + 0x3B, 4);
    // In words; a code without a name is shown as it is, so that it can still be looked up.
    fields.region = regionName(header[0x3E]);
    if (fields.region.isEmpty()) {
        const QString code = printable(header + 0x3E, 1);
        fields.region = code.isEmpty() ? Text::tr("unknown") : Text::tr("unknown (%1)").arg(code);
    }
    fields.version = header[0x3F];
    const CicDetection cic = detect_cic(header, size);
    fields.cic = cic.recognised ? cic_name(cic.variant) : Text::tr("unknown boot code");
    fields.crc1 = hex32(read_big_endian32(header, 0x10));
    fields.crc2 = hex32(read_big_endian32(header, 0x14));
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
    if (size < kRomHeaderSize)
        return {};
    return rom_header_lines(rom_header_fields(header, size));
}

QStringList rows_sharing_header(const uint8_t *header, std::size_t size)
{
    QStringList titles;
    const std::optional<CartridgeKeys> keys = cartridge_keys(header, size);
    if (!keys)
        return titles;
    const CartridgeRecord *rows = CartridgeDatabase::rows();
    for (std::size_t i = 0; i < CartridgeDatabase::rowCount(); ++i) {
        const CartridgeRecord &row = rows[i];
        if (row.headerCrc1 == keys->crc1 && row.headerCrc2 == keys->crc2
            && row.gameCode == keys->gameCode)
            titles << QString::fromUtf8(row.title);
    }
    return titles;
}
