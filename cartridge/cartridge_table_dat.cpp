/*
 * Turns rows of the cartridge table into a DatFile so the table is searched like an added DAT:
 * each row becomes one DatRom, and the result is named, marked builtIn and counts one game per
 * row.
 */
#include "cartridge/cartridge_table_dat.h"

#include "cartridge/cartridge_database.h"

#include <QCoreApplication>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(CartridgeTableDat)
};

DatRom tableRom(const CartridgeRecord &row)
{
    DatRom rom;
    rom.gameName = QString::fromUtf8(row.noIntroName);
    if (rom.gameName.isEmpty())
        rom.gameName = QString::fromUtf8(row.title);
    rom.fileName = rom.gameName + QStringLiteral(".z64");
    rom.size = static_cast<uint64_t>(row.romSize);
    // An extraCheck of 0 leaves crc32 empty, so the entry offers no CRC-32 to compare.
    if (row.extraCheck != 0)
        rom.crc32 = row.extraCheck;
    rom.sha1 = QByteArray::fromHex(row.sha1);
    rom.serial = QString::fromUtf8(row.serial);
    if (row.gameCode != 0)
        rom.gameCodes.append(row.gameCode);
    return rom;
}

} // namespace

DatFile cartridge_table_dat()
{
    return cartridge_rows_dat(CartridgeDatabase::rows(), CartridgeDatabase::rowCount());
}

DatFile cartridge_rows_dat(const CartridgeRecord *rows, std::size_t count)
{
    DatFile dat;
    dat.name = Text::tr("Built-in cartridge table");
    dat.builtIn = true;
    dat.roms.reserve(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i)
        dat.roms.append(tableRom(rows[i]));
    // Every row is one game.
    dat.games = dat.roms.size();
    return dat;
}
