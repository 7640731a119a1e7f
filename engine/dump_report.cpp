#include "engine/dump_report.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>

#include "cartridge/hex_text.h"
#include "cartridge/rom_header.h"
#include "engine/rom_size_probe.h"
#include "engine/second_read.h"
#include "engine/transfer_figures.h"
#include "engine/visible_name.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(DumpReport)
};

// The summary lines are the worker's, and keep its translation context.
struct WorkerText {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

QString byteOrderName(RomByteOrder order)
{
    switch (order) {
    case RomByteOrder::Native:
        return QStringLiteral("z64");
    case RomByteOrder::Swapped16:
        return QStringLiteral("v64");
    case RomByteOrder::Little32:
        return QStringLiteral("n64");
    case RomByteOrder::Unknown:
        break;
    }
    return QString();
}

QString byteOrderText(const QString &name)
{
    if (name == QLatin1String("z64"))
        return Text::tr("big-endian (.z64), as the cartridge bus delivers it");
    if (name == QLatin1String("v64"))
        return Text::tr("16-bit words swapped (.v64)");
    if (name == QLatin1String("n64"))
        return Text::tr("32-bit words little-endian (.n64)");
    return Text::tr("unknown: the first word is no ROM header's");
}

QString upperHex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex().toUpper());
}

ExpectedDump expectedDump(const KnownDump &entry)
{
    ExpectedDump expected;
    expected.game = entry.rom.gameName;
    expected.source = entry.source();
    expected.size = entry.rom.size;
    if (entry.rom.crc32)
        expected.crc32 = hex32(*entry.rom.crc32);
    expected.md5 = upperHex(entry.rom.md5);
    expected.sha1 = upperHex(entry.rom.sha1);
    expected.sha256 = upperHex(entry.rom.sha256);
    return expected;
}

// "'Paper Mario (Europe)' (No-Intro 2026.08.01)".
QString namedDump(const ExpectedDump &dump)
{
    return WorkerText::tr("'%1' (%2)").arg(dump.game, dump.source);
}

QString healthProblemText(HeaderHealth::Problem problem)
{
    switch (problem) {
    case HeaderHealth::Problem::Unstable:
        return WorkerText::tr("unstable contact");
    case HeaderHealth::Problem::Blank:
        return WorkerText::tr("a blank header area");
    case HeaderHealth::Problem::StuckLine:
        return WorkerText::tr("a stuck data line");
    case HeaderHealth::Problem::NotAHeader:
        break;
    }
    return WorkerText::tr("no cartridge header");
}

// "stable over two reads, 10 blocks read again", or "read once".
QString passesText(const DumpReport &report)
{
    if (report.passes < 2)
        return WorkerText::tr("read once");
    if (report.repairedBlocks.isEmpty())
        return WorkerText::tr("stable over two reads");
    return WorkerText::tr("stable over two reads, %n block(s) read again", nullptr,
                          report.repairedBlocks.size());
}

// What the summary adds after the verdict's own words, in order.
QStringList commonFindings(const DumpReport &report)
{
    QStringList findings;
    // A known good dump proves more than the header's check values could.
    if (report.verdict != DumpVerdict::Verified && report.headerCheck
        && report.headerCheck->status != HeaderChecksumResult::Status::Ok)
        findings << WorkerText::tr("header checksum not confirmed");
    if (report.sizeSource == RomSizeSource::Probe && report.tableSize
        && *report.tableSize != report.size)
        findings << WorkerText::tr("measured size %1 differs from the table's %2")
                        .arg(rom_size_text(report.size), rom_size_text(*report.tableSize));
    if (!report.health.ok()) {
        QStringList problems;
        for (const HeaderHealth::Problem problem : report.health.problems)
            problems << healthProblemText(problem);
        findings << WorkerText::tr("the health check found %1")
                        .arg(problems.join(WorkerText::tr(" and ")));
    }
    findings << passesText(report);
    return findings;
}

DumpVerdict decideVerdict(const DumpReport &report, const KnownDumpVerdict &known,
                          bool dataPastEnd)
{
    if (known.kind == KnownDumpVerdict::Kind::Verified)
        return DumpVerdict::Verified;
    if (report.tableSize && report.size < *report.tableSize)
        return DumpVerdict::Truncated;
    if (dataPastEnd && report.sizeSource != RomSizeSource::Probe)
        return DumpVerdict::Incomplete;
    return DumpVerdict::Unverified;
}

// Why the dump is not verified, first among the findings of an UNVERIFIED summary.
QString unverifiedReason(const DumpReport &report, const KnownDumps &known)
{
    if (!report.expected.isEmpty()) {
        QStringList names;
        for (const ExpectedDump &dump : report.expected)
            names << namedDump(dump);
        return WorkerText::tr("differs from %1").arg(names.join(WorkerText::tr(" and ")));
    }
    return known.hasAddedDats()
        ? WorkerText::tr("no known good dump in the cartridge table or the DAT files")
        : WorkerText::tr("no known good dump in the cartridge table");
}

QString findingsSummary(const DumpReport &report, const KnownDumps &known)
{
    const QString word = dump_verdict_word(report.verdict);
    QStringList findings = commonFindings(report);
    switch (report.verdict) {
    case DumpVerdict::Verified: {
        const ExpectedDump &proof = report.expected.first();
        findings.prepend(WorkerText::tr("%1, '%2'").arg(proof.source, proof.game));
        break;
    }
    case DumpVerdict::Unverified:
        findings.prepend(WorkerText::tr("complete, not verified: %1")
                             .arg(unverifiedReason(report, known)));
        break;
    case DumpVerdict::Truncated:
        findings.prepend(WorkerText::tr("%1 read of the table's %2; the file is kept")
                             .arg(rom_size_text(report.size), rom_size_text(*report.tableSize)));
        break;
    case DumpVerdict::Incomplete:
        findings.prepend(
            (report.tableSize && *report.tableSize == report.size
                 ? WorkerText::tr("the cartridge holds data past the table's %1; the file is kept")
                 : WorkerText::tr("the cartridge holds data past the dump's %1; the file is kept"))
                .arg(rom_size_text(report.size)));
        break;
    case DumpVerdict::Failed:
        break;
    }
    return word + QStringLiteral(": ") + findings.join(QStringLiteral("; ")) + QLatin1Char('.');
}

QStringList offsets(const QVector<uint32_t> &blocks)
{
    QStringList list;
    for (const uint32_t offset : blocks)
        list << hex_address(offset);
    return list;
}

double bytesPerSecond(const DumpReport &report)
{
    return report.seconds > 0 ? double(report.size) * report.passes / report.seconds : 0;
}

QString hashesText(const QString &crc32, const QString &sha1)
{
    QStringList parts;
    if (!crc32.isEmpty())
        parts << Text::tr("CRC32 %1").arg(crc32);
    if (!sha1.isEmpty())
        parts << Text::tr("SHA-1 %1").arg(sha1);
    return parts.join(QStringLiteral(", "));
}

QString headerCheckStatus(const HeaderChecksumResult &check)
{
    switch (check.status) {
    case HeaderChecksumResult::Status::Ok:
        return QStringLiteral("ok");
    case HeaderChecksumResult::Status::Mismatch:
        return QStringLiteral("mismatch");
    case HeaderChecksumResult::Status::TooShort:
        break;
    }
    return QStringLiteral("too short");
}

QJsonValue optionalSize(const std::optional<uint64_t> &size)
{
    return size ? QJsonValue(double(*size)) : QJsonValue();
}

QJsonObject hashesJson(const QString &crc32, const QString &md5, const QString &sha1,
                       const QString &sha256)
{
    return QJsonObject{{"crc32", crc32}, {"md5", md5}, {"sha1", sha1}, {"sha256", sha256}};
}

QJsonValue headerChecksumJson(const DumpReport &report)
{
    if (!report.headerCheck)
        return QJsonValue();
    const HeaderChecksumResult &check = *report.headerCheck;
    const bool measured = check.status != HeaderChecksumResult::Status::TooShort;
    return QJsonObject{
        {"status", headerCheckStatus(check)},
        {"computed", measured ? QJsonArray{hex32(check.computed.first), hex32(check.computed.second)}
                              : QJsonArray()},
        {"header", measured ? QJsonArray{hex32(check.stored.first), hex32(check.stored.second)}
                            : QJsonArray()},
    };
}

QJsonObject healthJson(const HeaderHealth &health)
{
    QJsonArray problems;
    for (const HeaderHealth::Problem problem : health.problems)
        problems.append(healthProblemText(problem));
    return QJsonObject{{"ok", health.ok()},
                       {"problems", problems},
                       {"lines", QJsonArray::fromStringList(health.lines)}};
}

// The states' names in the JSON, fixed for scripts.
QString blockStateKey(BlockState state)
{
    switch (state) {
    case BlockState::Unread:
        return QStringLiteral("unread");
    case BlockState::Read:
        return QStringLiteral("read");
    case BlockState::Compared:
        return QStringLiteral("compared");
    case BlockState::ReadAgain:
        return QStringLiteral("readAgain");
    case BlockState::Repaired:
        return QStringLiteral("repaired");
    case BlockState::Unstable:
        return QStringLiteral("unstable");
    case BlockState::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QJsonObject blocksJson(const DumpReport &report)
{
    QJsonObject counts;
    for (const BlockState state : block_states())
        counts.insert(blockStateKey(state), report.blocks.count(state));
    QJsonObject legend;
    for (const BlockState state : block_states())
        legend.insert(QString(QLatin1Char(block_state_char(state))), blockStateKey(state));
    return QJsonObject{{"blockSize", double(report.blockSize)},
                       {"passes", report.passes},
                       {"map", QJsonArray::fromStringList(report.blocks.lines())},
                       {"legend", legend},
                       {"counts", counts},
                       {"repaired", QJsonArray::fromStringList(offsets(report.repairedBlocks))},
                       {"unstable", QJsonArray::fromStringList(offsets(report.unstableBlocks))}};
}

} // namespace

QString program_version()
{
    return QStringLiteral(N64_READER_VERSION);
}

QString rom_size_source_name(RomSizeSource source)
{
    switch (source) {
    case RomSizeSource::Table:
        return QStringLiteral("table");
    case RomSizeSource::Probe:
        return QStringLiteral("probe");
    case RomSizeSource::User:
        break;
    }
    return QStringLiteral("user");
}

DumpReport begin_dump_report(const OperationRequest &request)
{
    DumpReport report;
    report.programVersion = program_version();
    report.date = QDateTime::currentDateTime();
    report.size = request.romSize;
    report.sizeSource = request.romSizeSource;
    report.tableSize = request.tableRomSize;
    report.probe = request.romSizeProbe;
    report.blockSize = kSecondReadBlock;
    report.blocks = BlockMap(uint64_t(std::max(request.romSize, 0)), kSecondReadBlock);
    return report;
}

void add_dump_findings(DumpReport &report, const uint8_t *data, std::size_t size,
                       const DumpHasher &hashes, const DumpVerification &verification,
                       const KnownDumps &known, bool dataPastEnd)
{
    report.header = rom_header_fields(data, size);
    report.byteOrder = byteOrderName(rom_byte_order(data, size));
    report.crc32 = hex32(hashes.crc32());
    report.md5 = QString::fromLatin1(hashes.md5Hex());
    report.sha1 = QString::fromLatin1(hashes.sha1Hex());
    report.sha256 = QString::fromLatin1(hashes.sha256Hex());
    report.headerCheck = verification.header;
    const QStringList titles = rows_sharing_header(data, size);
    report.title = titles.isEmpty() ? report.header.name : titles.first();
    const KnownDumpVerdict &verdict = verification.known;
    report.expected.clear();
    if (verdict.proof)
        report.expected << expectedDump(*verdict.proof);
    for (const KnownDump &entry : verdict.expected)
        report.expected << expectedDump(entry);
    report.noIntroName = report.expected.isEmpty() ? QString() : report.expected.first().game;
    report.verdict = decideVerdict(report, verdict, dataPastEnd);
    report.summary = findingsSummary(report, known);
    if (!dump_verdict_succeeds(report.verdict))
        report.failure = report.summary;
}

void end_failed_dump_report(DumpReport &report, const QString &reason, bool cancelled,
                            double seconds)
{
    report.verdict = DumpVerdict::Failed;
    report.failure = reason;
    report.seconds = seconds;
    report.summary = cancelled ? reason
                               : WorkerText::tr("FAILED: no file was written.");
}

QString dump_report_text(const DumpReport &report)
{
    QStringList lines;
    if (!report.file.isEmpty())
        lines << Text::tr("File: %1").arg(visible_name(QFileInfo(report.file).fileName()));
    if (!report.sha1.isEmpty())
        lines << Text::tr("Byte order: %1").arg(byteOrderText(report.byteOrder));
    if (!report.title.isEmpty())
        lines << Text::tr("Title: %1").arg(report.title);
    if (!report.noIntroName.isEmpty())
        lines << Text::tr("No-Intro name: %1").arg(report.noIntroName);
    lines << Text::tr("Verdict: %1").arg(dump_verdict_word(report.verdict)) << report.summary;
    for (const ExpectedDump &dump : report.expected)
        lines << Text::tr("Expected for %1: %2")
                     .arg(namedDump(dump), hashesText(dump.crc32, dump.sha1));
    if (!report.sha1.isEmpty())
        lines << Text::tr("Actual: %1").arg(hashesText(report.crc32, report.sha1));
    lines << QString();
    if (!report.sha1.isEmpty())
        lines << Text::tr("CRC32: %1").arg(report.crc32) << Text::tr("MD5: %1").arg(report.md5)
              << Text::tr("SHA-1: %1").arg(report.sha1)
              << Text::tr("SHA-256: %1").arg(report.sha256);
    if (report.headerCheck)
        lines << header_checksum_line(*report.headerCheck).text;
    lines << Text::tr("ROM size: %1 bytes (from the %2)")
                 .arg(report.size)
                 .arg(rom_size_source_name(report.sizeSource));
    if (report.tableSize)
        lines << Text::tr("Cartridge table size: %1 bytes").arg(*report.tableSize);
    if (!report.probe.isEmpty())
        lines << Text::tr("Size probe: %1").arg(report.probe);
    lines << Text::tr("Health check: %1")
                 .arg(report.health.ok() ? Text::tr("passed")
                                         : report.health.lines.join(QStringLiteral(" ")));
    lines << Text::tr("Passes: %1").arg(report.passes);
    lines << Text::tr("Repaired blocks: %1")
                 .arg(report.repairedBlocks.isEmpty() ? Text::tr("none") : offsets(report.repairedBlocks).join(QStringLiteral(", ")));
    lines << Text::tr("Unstable blocks: %1")
                 .arg(report.unstableBlocks.isEmpty() ? Text::tr("none") : offsets(report.unstableBlocks).join(QStringLiteral(", ")));
    if (!report.failure.isEmpty())
        lines << Text::tr("Failure: %1").arg(report.failure);
    lines << QString() << report.blocks.text() << QString();
    lines << Text::tr("Program version: %1").arg(report.programVersion)
          << Text::tr("Date: %1").arg(report.date.toString(Qt::ISODate))
          << Text::tr("Reader: %1, firmware %2").arg(report.readerLabel, report.readerFirmware);
    lines << rom_header_lines(report.header);
    lines << Text::tr("Duration: %1 s").arg(report.seconds, 0, 'f', 1)
          << Text::tr("Average speed: %1").arg(TransferFigures::speedText(bytesPerSecond(report)));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject dump_report_json(const DumpReport &report)
{
    const RomHeaderFields &h = report.header;
    const QJsonObject header{{"internalName", h.name}, {"gameCode", h.gameCode},
                             {"region", h.region},     {"version", h.version},
                             {"cic", h.cic},           {"checkValues", QJsonArray{h.crc1, h.crc2}}};
    QJsonArray expected;
    for (const ExpectedDump &dump : report.expected)
        expected.append(QJsonObject{{"game", dump.game},
                                    {"source", dump.source},
                                    {"size", optionalSize(dump.size)},
                                    {"hashes", hashesJson(dump.crc32, dump.md5, dump.sha1,
                                                          dump.sha256)}});
    const QJsonValue hashes = report.sha1.isEmpty()
        ? QJsonValue()
        : QJsonValue(hashesJson(report.crc32, report.md5, report.sha1, report.sha256));
    return QJsonObject{
        {"path", report.file},
        {"byteOrder", report.byteOrder},
        {"title", report.title},
        {"noIntroName", report.noIntroName},
        {"verdict", dump_verdict_word(report.verdict)},
        {"summary", report.summary},
        {"size", double(report.size)},
        {"sizeSource", rom_size_source_name(report.sizeSource)},
        {"tableSize", report.tableSize ? QJsonValue(*report.tableSize) : QJsonValue()},
        {"hashes", hashes},
        {"expected", expected},
        {"headerChecksum", headerChecksumJson(report)},
        {"health", healthJson(report.health)},
        {"probe", report.probe.isEmpty() ? QJsonValue() : QJsonValue(report.probe)},
        {"blocks", blocksJson(report)},
        {"header", header},
        {"programVersion", report.programVersion},
        {"date", report.date.toString(Qt::ISODate)},
        {"reader", QJsonObject{{"label", report.readerLabel}, {"firmware", report.readerFirmware}}},
        {"failure", report.failure},
        {"seconds", report.seconds},
        {"bytesPerSecond", bytesPerSecond(report)},
    };
}
