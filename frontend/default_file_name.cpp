#include "frontend/default_file_name.h"

#include <array>

#include "cartridge/rom_header.h"
#include "engine/output_name.h"
#include "engine/save_backup.h"

namespace {

constexpr std::size_t kNameOffset = 0x20;
constexpr std::size_t kNameLength = 20;

} // namespace

QString default_file_base_name(const CartridgeNames &names)
{
    for (const QString *name : {&names.noIntroName, &names.title, &names.headerName}) {
        const QString cleaned = file_name_title(*name);
        if (!cleaned.isEmpty())
            return cleaned;
    }
    return QStringLiteral("cartridge");
}

QString header_internal_name(const uint8_t *header, std::size_t size)
{
    if (size < kRomHeaderSize)
        return QString();
    std::array<uint8_t, kRomHeaderSize> native{};
    std::copy(header, header + kRomHeaderSize, native.begin());
    const RomByteOrder order = rom_byte_order(native.data(), native.size());
    if (order == RomByteOrder::Swapped16)
        fix_swapped_header(native.data(), native.size());
    else if (order != RomByteOrder::Native)
        return QString();

    QString name;
    for (std::size_t i = kNameOffset; i < kNameOffset + kNameLength; ++i) {
        const uint8_t byte = native[i];
        if (byte >= 0x20 && byte < 0x7F)
            name += QLatin1Char(char(byte));
    }
    return name.simplified();
}

QString unused_file_path(const QString &folder, const QString &baseName, const QString &extension)
{
    return first_free_path({folder, baseName, extension}, false);
}
