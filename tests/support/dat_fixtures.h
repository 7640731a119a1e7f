#pragma once

// Small N64 DATs made for the tests, in both forms ROM managers use, and the files they live in.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace dattest {

// Hex digits that differ from game to game.
inline QByteArray hexFor(int game, int digits)
{
    return QByteArray::number(0x10 + game, 16).repeated(digits / 2).left(digits).toUpper();
}

// A No-Intro style XML DAT named `name` at `version` with `games` games "Game N (USA)" (sizes of
// 4 MiB, CRC-32 and SHA-1 from hexFor, serial NUS-NGNE-USA with N the game's digit), and one
// byte-swapped image that is skipped.
inline QByteArray xmlDat(const QByteArray &name, const QByteArray &version, int games)
{
    QByteArray dat = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n\t<header>\n"
                     "\t\t<name>" + name + "</name>\n\t\t<version>" + version
        + "</version>\n\t</header>\n";
    for (int game = 1; game <= games; ++game) {
        const QByteArray title = "Game " + QByteArray::number(game) + " (USA)";
        dat += "\t<game name=\"" + title + "\">\n\t\t<rom name=\"" + title
            + ".z64\" size=\"4194304\" crc=\"" + hexFor(game, 8) + "\" sha1=\""
            + hexFor(game, 40) + "\" serial=\"NUS-NG" + QByteArray::number(game % 10)
            + "E-USA\"/>\n\t</game>\n";
    }
    dat += "\t<game name=\"Swapped (Japan)\">\n\t\t<rom name=\"Swapped (Japan).v64\" "
           "size=\"4194304\" crc=\"00000000\"/>\n\t</game>\n</datafile>\n";
    return dat;
}

// The same in the clrmamepro text form, without the byte-swapped image.
inline QByteArray textDat(const QByteArray &name, const QByteArray &version, int games)
{
    QByteArray dat = "clrmamepro (\n\tname \"" + name + "\"\n\tversion \"" + version + "\"\n)\n";
    for (int game = 1; game <= games; ++game) {
        const QByteArray title = "Game " + QByteArray::number(game) + " (Europe)";
        dat += "game (\n\tname \"" + title + "\"\n\trom ( name \"" + title
            + ".z64\" size 4194304 crc " + hexFor(game + 50, 8) + " sha1 "
            + hexFor(game + 50, 40) + " serial \"NG" + QByteArray::number(game % 10)
            + "P\" )\n)\n";
    }
    return dat;
}

// Another system's DAT: well formed, but no N64 image in it.
inline QByteArray foreignDat()
{
    return "clrmamepro ( name \"Nintendo - Super Nintendo Entertainment System\" )\n"
           "game ( name \"Mario (USA)\" rom ( name \"Mario (USA).sfc\" size 524288 crc "
           "12345678 ) )\n";
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names and bytes of every entry of `folder` (hidden ones too), to see that nothing changed.
inline QStringList folderState(const QString &folder)
{
    QStringList state;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name))
        state << name + QLatin1Char('=') + QString::fromLatin1(readFile(dir.filePath(name)).toHex());
    return state;
}

} // namespace dattest
