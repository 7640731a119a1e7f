/*
 * Builds the shown name one UTF-16 unit at a time, so surrogate halves never count as controls and
 * pass through unchanged.
 */
#include "engine/visible_name.h"

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

QString escaped(char16_t c)
{
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    // U+0007 gives "7", padded to "\x07"; U+0085 gives "\x85".
    return QStringLiteral("\\x")
        + QString::number(unsigned(c), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString visible_name(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        if (isControl(c.unicode()))
            shown += escaped(c.unicode());
        else
            shown += c;
    }
    return shown;
}
