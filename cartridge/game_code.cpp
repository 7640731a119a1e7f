/*
 * Converts between a 4-character game code and its packed 32-bit form, and extracts such codes
 * from catalogue serials.
 */
#include "cartridge/game_code.h"

#include <QRegularExpression>

std::optional<uint32_t> game_code_from_text(QStringView text)
{
    if (text.size() != 4)
        return std::nullopt;
    uint32_t code = 0;
    for (const QChar c : text) {
        // The test is written out by hand so that only ASCII passes; accented and other non-Latin
        // letters are refused.
        const bool letterOrDigit = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!letterOrDigit)
            return std::nullopt;
        // Case is kept, so 'ngee' and 'NGEE' give different codes; 'NGEE' packs to 0x4E474545.
        code = (code << 8) | c.unicode();
    }
    return code;
}

QVector<uint32_t> game_codes_in_serial(const QString &serial)
{
    // A code alone, or the part after "NUS-" of a catalogue number; a code is followed by the
    // end, a dash, a blank or a comma.
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|[\\s,])(?:NUS-)?([A-Za-z0-9]{4})(?=$|[-\\s,])"),
        QRegularExpression::CaseInsensitiveOption);
    QVector<uint32_t> codes;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(serial);
    while (matches.hasNext()) {
        const std::optional<uint32_t> code = game_code_from_text(matches.next().capturedView(1));
        // A code named twice is kept once, at the place where it first appears.
        if (code && !codes.contains(*code))
            codes.append(*code);
    }
    return codes;
}

QString game_code_text(uint32_t code)
{
    QString text;
    // Each byte, top first, becomes one character; a zero byte gives a NUL character, not a
    // shorter string.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(static_cast<ushort>((code >> shift) & 0xFF));
    return text;
}
