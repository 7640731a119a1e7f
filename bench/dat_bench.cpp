// What DAT files cost: generates an N64 DAT in No-Intro's XML form (and the same games in the
// clrmamepro text form), then times reading each, `n64-reader dat add` as a child process, and
// loading the data folder with the lookups a dump and Info make.
//
//   dat_bench [--games N] [--rounds N] [--tool PATH] [--write FILE]
//
// The games (default 1500, about the size of No-Intro's N64 DAT) have every attribute No-Intro
// gives: size, CRC-32, MD5, SHA-1, SHA-256, serial, status. `dat add` is timed from starting the
// process to its exit, so the program's start and the synced copy count; it runs with HOME and
// XDG_DATA_HOME in a temporary folder. Each figure is the best of its rounds. --write only
// writes the generated XML DAT to FILE. --tool measures another build of the program.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "cartridge/cartridge_table_dat.h"
#include "cartridge/dat_reader.h"
#include "cartridge/game_code.h"
#include "cartridge/known_dumps.h"
#include "frontend/dat_store.h"

namespace {

struct Options {
    int games = 1500;
    int rounds = 5;
    QString tool = QStringLiteral(N64_READER);
    QString write;
};

struct GeneratedGame {
    QByteArray name;
    QByteArray region;
    QByteArray serial;
    uint64_t size;
    QByteArray crc, md5, sha1, sha256;
};

QByteArray randomHex(std::mt19937 &random, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray text(digits, '0');
    for (char &c : text)
        c = hex[random() % 16];
    return text;
}

std::vector<GeneratedGame> generateGames(int count)
{
    static const char *const regions[] = {"USA", "Europe", "Japan", "Germany", "France"};
    static const char *const serialRegions[] = {"USA", "EUR", "JPN", "NOE", "FRA"};
    static const char letters[] = "EPJDF";
    static const uint64_t mebibytes[] = {4, 8, 12, 16, 32, 64};
    std::mt19937 random(64);
    std::vector<GeneratedGame> games;
    for (int i = 0; i < count; ++i) {
        const int region = i % 5;
        const QByteArray number = QByteArray::number(i / 5 + 1);
        const QByteArray id =
            QByteArray::number(i / 5, 36).toUpper().rightJustified(2, '0').right(2);
        GeneratedGame game;
        game.name = "Generated Game " + number + " (" + regions[region] + ")";
        game.region = regions[region];
        game.serial = "NUS-N" + id + letters[region] + "-" + serialRegions[region];
        game.size = mebibytes[random() % 6] << 20;
        game.crc = randomHex(random, 8);
        game.md5 = randomHex(random, 32);
        game.sha1 = randomHex(random, 40);
        game.sha256 = randomHex(random, 64);
        games.push_back(game);
    }
    return games;
}

QByteArray xmlDat(const std::vector<GeneratedGame> &games)
{
    QByteArray dat = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM "
                     "Management Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n"
                     "<datafile>\n\t<header>\n"
                     "\t\t<name>Nintendo - Nintendo 64 (BigEndian)</name>\n"
                     "\t\t<description>Nintendo - Nintendo 64 (BigEndian)</description>\n"
                     "\t\t<version>20260801-000000</version>\n\t</header>\n";
    int id = 0;
    for (const GeneratedGame &game : games) {
        dat += "\t<game name=\"" + game.name + "\" id=\""
            + QByteArray::number(++id).rightJustified(4, '0') + "\">\n\t\t<description>"
            + game.name + "</description>\n\t\t<rom name=\"" + game.name + ".z64\" size=\""
            + QByteArray::number(quint64(game.size)) + "\" crc=\"" + game.crc.toLower()
            + "\" md5=\"" + game.md5.toLower() + "\" sha1=\"" + game.sha1.toLower()
            + "\" sha256=\"" + game.sha256.toLower() + "\" status=\"verified\" serial=\""
            + game.serial + "\"/>\n\t</game>\n";
    }
    return dat + "</datafile>\n";
}

QByteArray textDat(const std::vector<GeneratedGame> &games)
{
    QByteArray dat = "clrmamepro (\n\tname \"Nintendo - Nintendo 64 (text)\"\n"
                     "\tversion \"2026.08.01\"\n)\n\n";
    for (const GeneratedGame &game : games) {
        dat += "game (\n\tname \"" + game.name + "\"\n\tregion \"" + game.region
            + "\"\n\tserial \"" + game.serial + "\"\n\trom ( name \"" + game.name
            + ".z64\" size " + QByteArray::number(quint64(game.size)) + " crc " + game.crc
            + " md5 " + game.md5 + " sha1 " + game.sha1 + " serial \"" + game.serial
            + "\" )\n)\n";
    }
    return dat;
}

// Milliseconds of the best of `rounds` runs of `work`.
double bestMs(int rounds, const std::function<void()> &work)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One `n64-reader dat add FILE` with its data folder under `home`; false when it fails.
bool runDatAdd(const QString &tool, const QString &home, const QString &file)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    process.setProcessEnvironment(environment);
    process.start(tool, {QStringLiteral("dat"), QStringLiteral("add"), file});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

std::optional<Options> parseOptions(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &value = arguments.at(i + 1);
        if (arguments.at(i) == QLatin1String("--games"))
            options.games = value.toInt();
        else if (arguments.at(i) == QLatin1String("--rounds"))
            options.rounds = value.toInt();
        else if (arguments.at(i) == QLatin1String("--tool"))
            options.tool = value;
        else if (arguments.at(i) == QLatin1String("--write"))
            options.write = value;
        else
            return std::nullopt;
    }
    if (arguments.size() % 2 == 0 || options.games <= 0 || options.rounds <= 0)
        return std::nullopt;
    return options;
}

void measureReads(const Options &options, const QByteArray &xml, const QByteArray &text)
{
    for (const auto &[form, contents] : {std::pair{"XML", xml}, std::pair{"text", text}}) {
        int kept = 0;
        const double ms = bestMs(options.rounds, [&] { kept = read_dat(contents).dat->games; });
        std::printf("read_dat, %-4s form:                %8.2f ms (%d games)\n", form, ms, kept);
    }
}

// Adds the XML DAT in a fresh home each round; false when the tool fails.
bool measureAdd(const Options &options, const QTemporaryDir &dir, const QString &file)
{
    int round = 0;
    bool added = true;
    const double ms = bestMs(options.rounds, [&] {
        const QString home = dir.filePath(QStringLiteral("home%1").arg(++round));
        added = added && runDatAdd(options.tool, home, file);
    });
    if (!added)
        std::fprintf(stderr, "dat_bench: %s dat add failed\n", qPrintable(options.tool));
    else
        std::printf("n64-reader dat add (process, XML): %8.2f ms\n", ms);
    return added;
}

// Loads the folder of `home` and looks the last game up; false when it is not found.
bool measureLookups(const Options &options, const QString &home, const GeneratedGame &last)
{
    const DatStore store(home + QStringLiteral("/data/n64-reader/dats"));
    KnownDumps known;
    const double loadMs =
        bestMs(options.rounds, [&] { known = KnownDumps(store.read().files()); });
    const double tableMs = bestMs(options.rounds, [&] { (void)cartridge_table_dat(); });
    std::printf("load the folder's DATs:            %8.2f ms (%d DATs)\n", loadMs,
                known.sources().size());
    std::printf("the built-in table as a DAT:       %8.2f ms\n", tableMs);

    const RomHashes hit{last.size, last.crc.toUInt(nullptr, 16), QByteArray::fromHex(last.md5),
                        QByteArray::fromHex(last.sha1), {}};
    const RomHashes miss{last.size, 0u, QByteArray(16, '\0'), QByteArray(20, '\0'), {}};
    const uint32_t code = game_codes_in_serial(QString::fromLatin1(last.serial)).value(0);
    bool found = false;
    const double hitMs = bestMs(options.rounds, [&] { found = known.findDump(hit).has_value(); });
    const double missMs = bestMs(options.rounds, [&] { found = found && !known.findDump(miss); });
    int games = 0;
    const double codeMs =
        bestMs(options.rounds, [&] { games = known.gamesWithCode(code).size(); });
    std::printf("findDump, last game: %.3f ms; no match: %.3f ms; gamesWithCode: %.3f ms "
                "(%d games)\n",
                hitMs, missMs, codeMs, games);
    return found;
}

int measure(const Options &options)
{
    const std::vector<GeneratedGame> games = generateGames(options.games);
    const QByteArray xml = xmlDat(games);
    const QByteArray text = textDat(games);
    QTemporaryDir dir;
    const QString xmlPath = dir.filePath(QStringLiteral("n64.dat"));
    const QString textPath = dir.filePath(QStringLiteral("n64-text.dat"));
    if (!dir.isValid() || !writeFile(xmlPath, xml) || !writeFile(textPath, text))
        return 1;
    std::printf("Generated %d games: XML %.2f MiB, text %.2f MiB\n", options.games,
                xml.size() / 1048576.0, text.size() / 1048576.0);

    measureReads(options, xml, text);
    if (!measureAdd(options, dir, xmlPath))
        return 1;
    // The first home gets the text DAT too: two DATs to load.
    const QString home = dir.filePath(QStringLiteral("home1"));
    if (!runDatAdd(options.tool, home, textPath))
        return 1;
    return measureLookups(options, home, games.back()) ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: dat_bench [--games N] [--rounds N] [--tool PATH] [--write FILE]\n");
        return 2;
    }
    if (!options->write.isEmpty())
        return writeFile(options->write, xmlDat(generateGames(options->games))) ? 0 : 1;
    return measure(*options);
}
