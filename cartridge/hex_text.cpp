/*
 * Formats numbers and byte runs as upper-case hexadecimal text.
 */
#include "cartridge/hex_text.h"

#include <QByteArray>

QString hex32(uint32_t value)
{
    // Left padding keeps 8 digits, so 0 gives 00000000.
    return QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString hex_address(uint32_t value)
{
    return QStringLiteral("0x") + hex32(value);
}

QString hex_bytes(const uint8_t *bytes, std::size_t count)
{
    const QByteArray raw(reinterpret_cast<const char *>(bytes), int(count));
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}
