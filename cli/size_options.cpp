/*
 * Turns the size and save-type text of the command line into values, and checks sizes against the
 * panel's own lists. parse_size tries whole-text patterns in turn: decimal, hex, a number with a
 * unit, then the panel's "32 K" for saves; unit forms are multiplied only after an overflow check.
 * ambiguous_size_message recognises a bare M or K separately, and readSize in tool_arguments asks
 * it before parse_size. has_size_row and size_row_names both read RomSizeOptions or RamSizeOptions
 * through rowsOf, so the sizes accepted and the names listed in a refusal come from the same
 * table.
 */
#include "cli/size_options.h"

#include "cartridge/settings_options.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr qint64 kKibibyte = 1024;
constexpr qint64 kMebibyte = 1024 * 1024;
// A kilobit is 128 bytes and a megabit 131072 bytes; every bit unit here is a count of bytes.
constexpr qint64 kKilobit = kKibibyte / 8;
constexpr qint64 kMegabit = kMebibyte / 8;

// Bytes in one unit of the panel's names: a megabit, a kibibyte ("K").
qint64 unitOf(SizeKind kind)
{
    // ROM rows are named in megabits and save rows in kibibytes, so size_row_names divides each
    // row by this to build its names.
    return kind == SizeKind::Rom ? kMegabit : kKibibyte;
}

// Bytes in one of the units the tool reads, in lower case.
qint64 unitBytes(const QString &unit)
{
    if (unit == QLatin1String("mib"))
        return kMebibyte;
    if (unit == QLatin1String("kib"))
        return kKibibyte;
    if (unit == QLatin1String("mbit"))
        return kMegabit;
    // Only "kbit" reaches this line, because the withUnit pattern captures just the four names
    // tested here.
    return kKilobit;
}

// "256 Mbit", "96 Kbit": `bytes` in the largest bit unit it is a whole number of.
QString bitsText(qint64 bytes)
{
    // 33554432 bytes gives "256 Mbit"; 12288 bytes is no whole number of megabits, so it gives
    // 12288 / 128 = "96 Kbit".
    if (bytes % kMegabit == 0)
        return QStringLiteral("%1 Mbit").arg(bytes / kMegabit);
    return QStringLiteral("%1 Kbit").arg(bytes / kKilobit);
}

// "4 MiB", "384 KiB", "4 bytes": `bytes` in the largest unit it is a whole number of.
QString bytesText(qint64 bytes)
{
    // 4194304 bytes gives "4 MiB"; 393216 gives "384 KiB"; anything not a multiple of 1024 is
    // given in bytes.
    if (bytes % kMebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMebibyte);
    if (bytes % kKibibyte == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kKibibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Collects each row's value in table order, so rowsOf keeps the panel's ordering.
template <std::size_t N>
std::vector<int32_t> valuesOf(const SettingsOption (&options)[N])
{
    std::vector<int32_t> values;
    for (const SettingsOption &row : options)
        values.push_back(row.value);
    return values;
}

// The sizes the panel's list offers, in list order.
std::vector<int32_t> rowsOf(SizeKind kind)
{
    return kind == SizeKind::Rom ? valuesOf(RomSizeOptions) : valuesOf(RamSizeOptions);
}

} // namespace

std::optional<int32_t> parse_size(const QString &text, SizeKind kind)
{
    // Every pattern is anchored at both ends, so the whole text must match; "12  MiB" with two
    // spaces, or a sign, matches none.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9a-fA-F]+)$"));
    static const QRegularExpression withUnit(QStringLiteral("^([0-9]+) ?(mib|kib|mbit|kbit)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // The panel's save sizes: "32 K", a kilobyte.
    static const QRegularExpression panelSaveName(QStringLiteral("^([0-9]+) k$"),
                                                  QRegularExpression::CaseInsensitiveOption);

    bool ok = false;
    // A text that matches no pattern leaves ok false, and the function returns nothing.
    qint64 bytes = -1;
    qint64 unit = 0;
    QString digits;
    if (decimal.match(text).hasMatch()) {
        // toLongLong clears ok when the digits overflow qint64, so a very long decimal is refused
        // rather than wrapped.
        bytes = text.toLongLong(&ok, 10);
    } else if (const QRegularExpressionMatch m = hex.match(text); m.hasMatch()) {
        bytes = m.captured(1).toLongLong(&ok, 16);
    } else if (const QRegularExpressionMatch m = withUnit.match(text); m.hasMatch()) {
        digits = m.captured(1);
        unit = unitBytes(m.captured(2).toLower());
    } else if (const QRegularExpressionMatch m = panelSaveName.match(text);
               m.hasMatch() && kind == SizeKind::Save) {
        digits = m.captured(1);
        unit = kKibibyte;
    }
    if (unit != 0) {
        const qint64 units = digits.toLongLong(&ok, 10);
        // The overflow check comes before the multiplication: "16 MiB" passes because 16 ≤
        // 2147483647 / 1048576 = 2047 and gives 16777216; "2048 MiB" fails.
        ok = ok && units <= std::numeric_limits<int32_t>::max() / unit;
        bytes = units * unit;
    }
    // Zero passes this test; whether a size of 0 is offered is left to has_size_row.
    if (!ok || bytes < 0 || bytes > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(bytes);
}

QString ambiguous_size_message(const QString &text, SizeKind kind)
{
    // At most nine digits, so n times a mebibyte cannot overflow qint64. The space is captured on
    // its own so "32 K" and "32K" can be told apart.
    static const QRegularExpression bareUnit(QStringLiteral("^([0-9]{1,9})( ?)([mk])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = bareUnit.match(text);
    if (!m.hasMatch())
        return QString();
    const bool mega = m.captured(3).compare(QLatin1String("m"), Qt::CaseInsensitive) == 0;
    // For a save size "32 K" with its space is the panel's name and not ambiguous, while "32K"
    // still is. For a ROM size both are ambiguous.
    if (!mega && kind == SizeKind::Save && !m.captured(2).isEmpty())
        return QString();   // the panel's own name, "32 K"
    // For "32M": the bytes reading is 32 MiB = 33554432, shown as 256 Mbit; the bits reading is
    // 33554432 / 8 = 4194304, shown as 4 MiB.
    const qint64 n = m.captured(1).toLongLong();
    const QString bytesUnit = mega ? QStringLiteral("MiB") : QStringLiteral("KiB");
    const QString bitsUnit = mega ? QStringLiteral("Mbit") : QStringLiteral("Kbit");
    return QCoreApplication::translate("SizeOptions",
                                       "%1 is ambiguous: %2 %3 (%4) or %2 %5 (%6)? "
                                       "Write %2%3 or %2%5.")
        .arg(text)
        .arg(n)
        .arg(bytesUnit)
        .arg(bitsText(n * (mega ? kMebibyte : kKibibyte)))
        .arg(bitsUnit)
        .arg(bytesText(n * (mega ? kMebibyte : kKibibyte) / 8));
}

bool has_size_row(int32_t bytes, SizeKind kind)
{
    const std::vector<int32_t> rows = rowsOf(kind);
    // A linear search of a short table; the size must equal a row exactly.
    return std::find(rows.begin(), rows.end(), bytes) != rows.end();
}

QString size_row_names(SizeKind kind)
{
    const QString unit = kind == SizeKind::Rom ? QStringLiteral(" Mbit") : QStringLiteral(" K");
    QStringList names;
    for (const int32_t bytes : rowsOf(kind))
        names << QString::number(bytes / unitOf(kind)) + unit;
    return names.join(QStringLiteral(", "));
}

std::optional<SaveType> parse_save_type(const QString &text)
{
    // Lower-casing first makes the match case-insensitive; "fram" is an alias of "flashram".
    const QString type = text.toLower();
    if (type == QLatin1String("sram"))
        return Sram;
    if (type == QLatin1String("eep"))
        return Eep;
    if (type == QLatin1String("flashram") || type == QLatin1String("fram"))
        return FlashRam;
    return std::nullopt;
}
