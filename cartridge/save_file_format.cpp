#include "cartridge/save_file_format.h"

#include "cartridge/save_type.h"

#include <QCoreApplication>
#include <array>
#include <cstring>

// RetroArch's .srm for the mupen64plus-next core is the core's save memory written out as it
// sits in memory (libretro/libretro.c of mupen64plus-libretro-nx hands `saved_memory` to the
// frontend as RETRO_MEMORY_SAVE_RAM; libretro/libretro_memory.h declares it):
//
//   0x00000  EEPROM            0x800 bytes  (a 4 Kbit EEPROM uses the first 0x200)
//   0x00800  Controller Paks   4 x 0x8000
//   0x20800  SRAM              0x8000
//   0x28800  FlashRAM          0x20000
//   0x48800  end (296,960 bytes)
//
// mupen64plus-core/src/main/main.c of the same core gives these arrays to the emulated
// cartridge as its storage, and the cartridge code (device/cart/sram.c, device/cart/flashram.c)
// stores byte i of the save at i ^ 3 on the little-endian hosts RetroArch runs on: SRAM and
// FlashRAM are word-swapped, just like mupen64plus's own .sra and .fla. EEPROM and the paks are
// copied byte for byte (device/cart/eeprom.c, device/controllers/paks/mempak.c).
//
// A new .srm starts as format_saved_memory() in libretro.c leaves it: EEPROM, SRAM and FlashRAM
// all 0xFF (format_eeprom, format_sram, format_flashram) and each Controller Pak freshly
// formatted (format_mempak).

namespace {

// Messages are translated in the "SaveFileFormat" context.
class Text {
    Q_DECLARE_TR_FUNCTIONS(SaveFileFormat)
};

constexpr int SrmSize = 0x48800;
constexpr int SrmEepromOffset = 0x0;
constexpr int SrmPaksOffset = 0x800;
constexpr int PakSize = 0x8000;
constexpr int PakCount = 4;
constexpr int SrmSramOffset = 0x20800;
constexpr int SrmFlashOffset = 0x28800;
constexpr int SrmEepromAreaSize = SrmPaksOffset - SrmEepromOffset;
constexpr int SrmSramAreaSize = SrmFlashOffset - SrmSramOffset;
constexpr int SrmFlashAreaSize = SrmSize - SrmFlashOffset;
static_assert(SrmPaksOffset + PakCount * PakSize == SrmSramOffset);

// Whether the emulators keep this kind with every 32-bit word byte-reversed.
bool wordSwappedKind(SaveKind kind)
{
    return kind == SaveKind::Sram32K || kind == SaveKind::Sram96K || kind == SaveKind::FlashRam;
}

// Reverses the bytes of every 32-bit word; its own inverse. Every save size is a multiple of 4.
QByteArray swapWords(const QByteArray &data)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    for (int i = 0; i + 3 < data.size(); i += 4) {
        out[i] = data[i + 3];
        out[i + 1] = data[i + 2];
        out[i + 2] = data[i + 1];
        out[i + 3] = data[i];
    }
    return out;
}

// Where a kind lives in a .srm; the 96 KiB SRAM has no area.
struct SrmArea {
    int offset;
    int size;
};

std::optional<SrmArea> srmArea(SaveKind kind)
{
    switch (kind) {
    case SaveKind::Eeprom4K:
    case SaveKind::Eeprom16K:
        return SrmArea{SrmEepromOffset, save_kind_size(kind)};
    case SaveKind::Sram32K:
        return SrmArea{SrmSramOffset, SrmSramAreaSize};
    case SaveKind::FlashRam:
        return SrmArea{SrmFlashOffset, SrmFlashAreaSize};
    case SaveKind::Sram96K:
        break;
    }
    return std::nullopt;
}

// A Controller Pak as the core formats it: page 0 holds the label and the ID block with its
// three backups, pages 1 and 2 the index table (pages 5..127 free), the rest is zero.
void formatPak(char *pak)
{
    constexpr int PageSize = 256;
    constexpr int FirstFreePage = 5;
    constexpr int PageCount = 128;
    constexpr std::array<uint8_t, 32> IdBlock = {
        0xff, 0xff, 0xff, 0xff, 0x05, 0x1a, 0x5f, 0x13, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0x01, 0xff, 0x66, 0x25, 0x99, 0xcd};

    std::memset(pak, 0, PakSize);
    pak[0] = char(0x81);
    for (int i = 1; i < 32; ++i)
        pak[i] = char(i);
    for (const int block : {1, 3, 4, 6})
        std::memcpy(pak + 32 * block, IdBlock.data(), IdBlock.size());

    char *index = pak + PageSize;
    unsigned sum = 0;
    for (int page = FirstFreePage; page < PageCount; ++page) {
        index[2 * page + 1] = 0x03;   // free page
        sum += 0x03;
    }
    index[1] = char(sum & 0xff);   // checksum over the entries of pages 5..127
    std::memcpy(pak + 2 * PageSize, index, PageSize);
}

QByteArray newSrm()
{
    QByteArray srm(SrmSize, char(0xff));
    for (int pak = 0; pak < PakCount; ++pak)
        formatPak(srm.data() + SrmPaksOffset + pak * PakSize);
    return srm;
}

SaveConversion failure(const QString &error)
{
    return {false, QByteArray(), error};
}

SaveConversion success(const QByteArray &bytes)
{
    return {true, bytes, QString()};
}

QString noPlaceInSrm(SaveKind kind)
{
    return Text::tr("A %1 save has no place in a RetroArch .srm; choose the cartridge order or "
                    "word-swapped.")
        .arg(save_kind_name(kind));
}

} // namespace

std::optional<SaveKind> save_kind(int32_t saveType, int32_t saveSize)
{
    switch (saveType) {
    case Sram:
        if (saveSize == 0x8000)
            return SaveKind::Sram32K;
        if (saveSize == 0x18000)
            return SaveKind::Sram96K;
        break;
    case Eep:
        if (saveSize == 0x200)
            return SaveKind::Eeprom4K;
        if (saveSize == 0x800)
            return SaveKind::Eeprom16K;
        break;
    case FlashRam:
        if (saveSize == 0x20000)
            return SaveKind::FlashRam;
        break;
    default:
        break;
    }
    return std::nullopt;
}

int32_t save_kind_size(SaveKind kind)
{
    switch (kind) {
    case SaveKind::Sram32K:
        return 0x8000;
    case SaveKind::Sram96K:
        return 0x18000;
    case SaveKind::FlashRam:
        return 0x20000;
    case SaveKind::Eeprom4K:
        return 0x200;
    case SaveKind::Eeprom16K:
        return 0x800;
    }
    return 0;
}

QString save_kind_name(SaveKind kind)
{
    switch (kind) {
    case SaveKind::Sram32K:
        return Text::tr("32 KiB SRAM");
    case SaveKind::Sram96K:
        return Text::tr("96 KiB SRAM");
    case SaveKind::FlashRam:
        return Text::tr("128 KiB FlashRAM");
    case SaveKind::Eeprom4K:
        return Text::tr("4 Kbit EEPROM");
    case SaveKind::Eeprom16K:
        return Text::tr("16 Kbit EEPROM");
    }
    return QString();
}

QString save_file_format_caption(SaveFileFormat format)
{
    switch (format) {
    case SaveFileFormat::Native:
        return Text::tr("cartridge order: ares, MiSTer, flash carts");
    case SaveFileFormat::Swapped:
        return Text::tr("word-swapped: Project64, mupen64plus");
    case SaveFileFormat::RetroArch:
        return Text::tr("RetroArch .srm");
    }
    return QString();
}

QString save_file_format_filter(SaveFileFormat format)
{
    QString patterns;
    switch (format) {
    case SaveFileFormat::Native:
        patterns = QStringLiteral("(*.sav *.bin *.sra *.fla *.eep)");
        break;
    case SaveFileFormat::Swapped:
        patterns = QStringLiteral("(*.sra *.fla *.eep)");
        break;
    case SaveFileFormat::RetroArch:
        patterns = QStringLiteral("(*.srm)");
        break;
    }
    return save_file_format_caption(format) + QLatin1Char(' ') + patterns;
}

QString save_file_format_cli_name(SaveFileFormat format)
{
    switch (format) {
    case SaveFileFormat::Native:
        return QStringLiteral("native");
    case SaveFileFormat::Swapped:
        return QStringLiteral("swapped");
    case SaveFileFormat::RetroArch:
        return QStringLiteral("retroarch");
    }
    return QString();
}

std::optional<SaveFileFormat> parse_save_file_format(const QString &cliName)
{
    for (const SaveFileFormat format : AllSaveFileFormats) {
        if (cliName.compare(save_file_format_cli_name(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

bool format_holds_kind(SaveFileFormat format, SaveKind kind)
{
    return format != SaveFileFormat::RetroArch || srmArea(kind).has_value();
}

QString save_file_extension(SaveFileFormat format, SaveKind kind)
{
    switch (format) {
    case SaveFileFormat::Native:
        return QStringLiteral(".sav");
    case SaveFileFormat::RetroArch:
        return QStringLiteral(".srm");
    case SaveFileFormat::Swapped:
        break;
    }
    switch (kind) {
    case SaveKind::Sram32K:
    case SaveKind::Sram96K:
        return QStringLiteral(".sra");
    case SaveKind::FlashRam:
        return QStringLiteral(".fla");
    case SaveKind::Eeprom4K:
    case SaveKind::Eeprom16K:
        break;
    }
    return QStringLiteral(".eep");
}

std::optional<SaveFileFormat> save_file_format_of_name(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash + 1)
        return std::nullopt;
    const QString suffix = fileName.mid(dot + 1).toLower();
    if (suffix == QLatin1String("sav") || suffix == QLatin1String("bin"))
        return SaveFileFormat::Native;
    if (suffix == QLatin1String("srm"))
        return SaveFileFormat::RetroArch;
    return std::nullopt;
}

SaveConversion export_save(SaveKind kind, SaveFileFormat format, const QByteArray &cartridge,
                           const QByteArray &existingFile)
{
    const int size = save_kind_size(kind);
    if (cartridge.size() != size) {
        return failure(Text::tr("The save holds %1 bytes; a %2 save is %3 bytes.")
                           .arg(cartridge.size())
                           .arg(save_kind_name(kind))
                           .arg(size));
    }
    const bool swapped = wordSwappedKind(kind) && format != SaveFileFormat::Native;
    const QByteArray ordered = swapped ? swapWords(cartridge) : cartridge;
    if (format != SaveFileFormat::RetroArch)
        return success(ordered);

    const std::optional<SrmArea> area = srmArea(kind);
    if (!area)
        return failure(noPlaceInSrm(kind));
    if (!existingFile.isEmpty() && existingFile.size() != SrmSize) {
        return failure(Text::tr("The existing file holds %1 bytes; a RetroArch .srm is %2 bytes.")
                           .arg(existingFile.size())
                           .arg(SrmSize));
    }
    QByteArray srm = existingFile.isEmpty() ? newSrm() : existingFile;
    std::memcpy(srm.data() + area->offset, ordered.constData(), size_t(ordered.size()));
    return success(srm);
}

SaveConversion import_save(SaveKind kind, SaveFileFormat format, const QByteArray &file)
{
    const int size = save_kind_size(kind);
    const std::optional<SrmArea> area = srmArea(kind);
    if (format == SaveFileFormat::RetroArch && !area)
        return failure(noPlaceInSrm(kind));

    const int expected = format == SaveFileFormat::RetroArch ? SrmSize : size;
    if (file.size() != expected) {
        const QString sizes =
            area ? Text::tr("%1 bytes (cartridge order or word-swapped) or %2 bytes "
                            "(RetroArch .srm)")
                       .arg(size)
                       .arg(SrmSize)
                 : Text::tr("%1 bytes (cartridge order or word-swapped)").arg(size);
        return failure(Text::tr("The file holds %1 bytes; a %2 save is %3.")
                           .arg(file.size())
                           .arg(save_kind_name(kind), sizes));
    }

    const QByteArray ordered =
        format == SaveFileFormat::RetroArch ? file.mid(area->offset, size) : file;
    const bool swapped = wordSwappedKind(kind) && format != SaveFileFormat::Native;
    return success(swapped ? swapWords(ordered) : ordered);
}
