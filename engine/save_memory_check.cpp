/*
 * Turns a look at the save memory bus into a save type and size, tests a requested type and size
 * against it, and words any disagreement. save_memory_from_look maps each positive finding to one
 * choice, and look_contradicts compares that choice with the request. table_disagreement and
 * save_memory_refusal build their sentences only when look_contradicts reports a contradiction,
 * using contrast to pick names that tell the two sides apart.
 */
#include "engine/save_memory_check.h"

#include <QCoreApplication>

#include "cartridge/save_file_format.h"
#include "cartridge/save_type.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(SaveMemoryCheck)
};

constexpr int32_t kFlashRamSize = 0x20000;
constexpr int32_t kBankedSramSize = 0x18000;

QString typeName(int32_t saveType, int32_t saveSize)
{
    // A size of 0 or below names no save memory, whatever the type code is.
    if (saveSize <= 0)
        return Text::tr("no save memory");
    switch (saveType) {
    case Sram:
        return Text::tr("SRAM");
    case Eep:
        return Text::tr("EEPROM");
    case FlashRam:
        return Text::tr("FlashRAM");
    default:
        break;
    }
    return Text::tr("save type %1").arg(saveType);
}

// The save memory with its size: "32 KiB SRAM", or "8192 bytes of SRAM".
QString sizedName(int32_t saveType, int32_t saveSize)
{
    // A type and size that form a known save kind use that kind's name; any other pair with a
    // positive size falls back to the byte count.
    if (const std::optional<SaveKind> kind = save_kind(saveType, saveSize))
        return save_kind_name(*kind);
    if (saveSize <= 0)
        return typeName(saveType, saveSize);
    return Text::tr("%1 bytes of %2").arg(saveSize).arg(typeName(saveType, saveSize));
}

QString busName(const SaveMemoryLook &look)
{
    switch (look.finding) {
    case SaveMemoryLook::Finding::OpenBus:
        return Text::tr("nothing");
    case SaveMemoryLook::Finding::FlashRam:
        return Text::tr("FlashRAM");
    case SaveMemoryLook::Finding::BankedSram:
        return Text::tr("SRAM");
    default:
        break;
    }
    return QString();
}

// What the bus shows and what was asked for, in words that tell them apart: the types alone,
// or with their sizes where the types are the same.
std::pair<QString, QString> contrast(const SaveMemoryLook &look, int32_t saveType,
                                     int32_t saveSize)
{
    const std::optional<SaveMemoryChoice> shown = save_memory_from_look(look);
    // With the same type on both sides, e.g. a 32 KiB SRAM asked for and a banked SRAM shown, only
    // the sizes differ, so both sides are named with them; otherwise the type names differ and
    // suffice.
    if (shown && shown->saveType == saveType && saveSize > 0 && shown->saveSize > 0)
        return {sizedName(saveType, saveSize),
                Text::tr("%1 in banks").arg(sizedName(shown->saveType, shown->saveSize))};
    return {typeName(saveType, saveSize), busName(look)};
}

} // namespace

std::optional<SaveMemoryChoice> save_memory_from_look(const SaveMemoryLook &look)
{
    switch (look.finding) {
    case SaveMemoryLook::Finding::OpenBus:
        return SaveMemoryChoice{Sram, 0};
    case SaveMemoryLook::Finding::FlashRam:
        return SaveMemoryChoice{FlashRam, kFlashRamSize};
    case SaveMemoryLook::Finding::BankedSram:
        return SaveMemoryChoice{Sram, kBankedSramSize};
    default:
        break;
    }
    return std::nullopt;
}

bool look_contradicts(const SaveMemoryLook &look, int32_t saveType, int32_t saveSize)
{
    const std::optional<SaveMemoryChoice> shown = save_memory_from_look(look);
    if (!shown)
        return false;
    // An EEPROM, off the bus, and no save memory look alike: open bus.
    const bool onBus = saveSize > 0 && saveType != Eep;
    // Open bus contradicts only a save memory that should answer there: SRAM of 0x8000 bytes asked
    // for against open bus contradicts, while EEPROM of 2048 bytes does not.
    if (shown->saveSize == 0)
        return onBus;
    // A FlashRAM or banked SRAM shown contradicts an EEPROM, no save memory, or any other type or
    // size; FlashRam of 0x20000 bytes asked for against a FlashRAM look agrees.
    return !onBus || saveType != shown->saveType || saveSize != shown->saveSize;
}

QString table_disagreement(const SaveMemoryLook &look, int32_t tableType, int32_t tableSize)
{
    if (!look_contradicts(look, tableType, tableSize))
        return QString();
    const auto [listed, shown] = contrast(look, tableType, tableSize);
    return Text::tr("The table lists %1; the bus shows %2: a reproduction board?").arg(listed, shown);
}

QString save_memory_refusal(const SaveMemoryLook &look, int32_t saveType, int32_t saveSize,
                            SaveTypeSource source)
{
    if (!look_contradicts(look, saveType, saveSize))
        return QString();
    const QString nothing = Text::tr("Nothing was read or written.");
    const QString shown = contrast(look, saveType, saveSize).second;
    QString reason;
    switch (source) {
    case SaveTypeSource::Table:
        // look_contradicts was true above, so table_disagreement returns its full sentence here,
        // never an empty string.
        reason = table_disagreement(look, saveType, saveSize) + QLatin1Char(' ')
            + Text::tr("Set the save memory the bus shows by hand to go ahead.");
        break;
    case SaveTypeSource::Bus:
        reason = Text::tr("The save memory bus showed %1 before and shows %2 now: clean the "
                          "cartridge's contacts and try again.")
                     .arg(sizedName(saveType, saveSize), shown);
        break;
    case SaveTypeSource::User:
        reason = Text::tr("The save memory given by hand (%1) does not fit the cartridge: the "
                          "bus shows %2.")
                     .arg(sizedName(saveType, saveSize), shown);
        break;
    }
    return reason + QLatin1Char(' ') + nothing;
}
