#include "cli/size_options.h"

#include "cartridge/settings_options.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Bytes in one unit of the panel's names: a megabit, a kilobyte.
constexpr qint64 kMegabit = 1024 * 1024 / 8;
constexpr qint64 kKilobyte = 1024;

qint64 unitOf(SizeKind kind)
{
    return kind == SizeKind::Rom ? kMegabit : kKilobyte;
}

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
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9a-fA-F]+)$"));
    static const QRegularExpression romName(QStringLiteral("^([0-9]+) ?mbit$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression saveName(QStringLiteral("^([0-9]+) ?k$"),
                                             QRegularExpression::CaseInsensitiveOption);

    bool ok = false;
    qint64 bytes = -1;
    if (decimal.match(text).hasMatch()) {
        bytes = text.toLongLong(&ok, 10);
    } else if (const QRegularExpressionMatch m = hex.match(text); m.hasMatch()) {
        bytes = m.captured(1).toLongLong(&ok, 16);
    } else if (const QRegularExpressionMatch m =
                   (kind == SizeKind::Rom ? romName : saveName).match(text);
               m.hasMatch()) {
        const qint64 units = m.captured(1).toLongLong(&ok, 10);
        ok = ok && units <= std::numeric_limits<int32_t>::max() / unitOf(kind);
        bytes = units * unitOf(kind);
    }
    if (!ok || bytes < 0 || bytes > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(bytes);
}

bool has_size_row(int32_t bytes, SizeKind kind)
{
    const std::vector<int32_t> rows = rowsOf(kind);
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
    const QString type = text.toLower();
    if (type == QLatin1String("sram"))
        return Sram;
    if (type == QLatin1String("eep"))
        return Eep;
    if (type == QLatin1String("flashram") || type == QLatin1String("fram"))
        return FlashRam;
    return std::nullopt;
}
