/*
 * Turns a CartridgeReport into a JSON object for scripts. The outcome's name is always present.
 * Only when the header was read do the other fields appear: the table row (for an identified
 * cartridge), the decoded header fields, the health flag, the save memory text, the probe's result
 * when Info gave one, and the DAT games. Each helper in the anonymous namespace builds one member
 * from the report's own fields, and cartridge_report_json puts them together in a fixed order.
 */
#include "frontend/info_report_json.h"

#include <QJsonArray>

#include "cartridge/hex_text.h"
#include "cartridge/rom_header.h"
#include "engine/rom_header_lines.h"
#include "engine/save_memory_look.h"

namespace {

// Identified breaks out to the return after the switch, so every enumerator gets a name and the
// function returns on each path without a default case.
QString outcomeName(CartridgeReport::Outcome outcome)
{
    using Outcome = CartridgeReport::Outcome;
    switch (outcome) {
    case Outcome::NoMemory:
        return QStringLiteral("no memory");
    case Outcome::NoDevice:
        return QStringLiteral("no reader");
    case Outcome::Busy:
        return QStringLiteral("busy");
    case Outcome::LockFailed:
        return QStringLiteral("lock failed");
    case Outcome::SessionFailed:
        return QStringLiteral("session failed");
    case Outcome::ReadFailed:
        return QStringLiteral("read failed");
    case Outcome::NoCartridge:
        return QStringLiteral("no cartridge");
    case Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case Outcome::Unknown:
        return QStringLiteral("unknown");
    case Outcome::Identified:
        break;
    }
    return QStringLiteral("identified");
}

// The header is taken by value because fix_swapped_header rewrites the bytes in place. The report
// keeps its copy as the bus delivered it, and only this copy is put in native order before its
// fields are read.
QJsonObject headerJson(std::vector<uint8_t> header)
{
    fix_swapped_header(header.data(), header.size());
    const RomHeaderFields h = rom_header_fields(header.data(), header.size());
    return QJsonObject{{"internalName", h.name}, {"gameCode", h.gameCode},
                       {"region", h.region},     {"version", h.version},
                       {"cic", h.cic},           {"checkValues", QJsonArray{h.crc1, h.crc2}}};
}

QJsonObject cartridgeJson(const CartridgeInfo &cartridge)
{
    return QJsonObject{{"title", cartridge.title},         {"noIntroName", cartridge.noIntroName},
                       {"year", cartridge.year},           {"publisher", cartridge.publisher},
                       {"serial", cartridge.serial},       {"romSize", cartridge.romSize},
                       {"saveType", cartridge.saveType},   {"saveSize", cartridge.saveSize}};
}

QJsonArray datGamesJson(const QVector<KnownDump> &games)
{
    QJsonArray list;
    for (const KnownDump &game : games) {
        const DatRom &rom = game.rom;
        // A DAT row without a size gives JSON null, and one without a CRC32 gives an empty string.
        // The SHA-1 is the stored bytes as upper-case hex.
        list.append(QJsonObject{
            {"game", rom.gameName},
            {"source", game.source()},
            {"size", rom.size ? QJsonValue(double(*rom.size)) : QJsonValue()},
            {"crc32", rom.crc32 ? hex32(*rom.crc32) : QString()},
            {"sha1", QString::fromLatin1(rom.sha1.toHex().toUpper())},
            {"provesDumps", rom.canVerify()},
        });
    }
    return list;
}

} // namespace

QJsonObject cartridge_report_json(const CartridgeReport &report)
{
    QJsonObject json{{"outcome", outcomeName(report.outcome)}};
    // Any outcome other than Identified or Unknown stops here. A failed search, a busy reader or
    // an empty slot therefore yields an object with "outcome" only.
    if (!report.readCartridge())
        return json;
    if (report.outcome == CartridgeReport::Outcome::Identified)
        json.insert("cartridge", cartridgeJson(report.cartridge));
    json.insert("header", headerJson(report.header));
    json.insert("healthy", report.healthy);
    json.insert("saveMemory", save_memory_look_text(report.saveLook));
    // The probe object is written only when probeLine holds text; otherwise size and certainty are
    // left out rather than written as zero and false.
    if (!report.probeLine.isEmpty())
        json.insert("probe", QJsonObject{{"size", report.probedRomSize},
                                         {"certain", report.probedSizeCertain},
                                         {"line", report.probeLine}});
    json.insert("datGames", datGamesJson(report.datGames));
    return json;
}
