/*
 * Builds the dump report and renders it as plain text and as JSON. begin_dump_report() fills in
 * what the request knows before the transfer. add_dump_findings() adds a checked dump's header
 * fields, four hashes, header checksum and table verdict, and derives its result and summary.
 * end_failed_dump_report() marks a dump that was not written instead. dump_report_text() and
 * dump_report_json() only read the finished report and share the name and offset helpers.
 */
#include "engine/dump_report.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>

#include "cartridge/cartridge_database.h"
#include "cartridge/hex_text.h"
#include "engine/second_read.h"
#include "engine/visible_name.h"

namespace {

// Gives tr() the DumpReport context for the report's own lines.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(DumpReport)
};

// The summary lines are the worker's, and keep its translation context.
struct WorkerText {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

QString tableVerdictName(DatabaseVerdict::Kind kind)
{
    switch (kind) {
    case DatabaseVerdict::Kind::Verified:
        return QStringLiteral("verified");
    case DatabaseVerdict::Kind::Differs:
        return QStringLiteral("differs");
    case DatabaseVerdict::Kind::Unknown:
        break;
    }
    // Unknown, and any value that names no verdict, both read "unknown".
    return QStringLiteral("unknown");
}

// The summary of a dump that is checked and about to be written.
QString finishedDumpSummary(const DumpReport &report, const DumpVerification &verification)
{
    // A table-verified result needs no reasons; otherwise the reasons are joined by semicolons. A
    // table mismatch with a good header checksum over two passes gives "Dump complete but not
    // verified: differs from the known good dump of <title>; stable over two reads."
    if (report.result == DumpReport::Result::Verified)
        return WorkerText::tr("Dump verified against the cartridge table: %1.").arg(report.title);
    QStringList reasons;
    if (verification.database.kind == DatabaseVerdict::Kind::Differs)
        reasons << WorkerText::tr("differs from the known good dump of %1").arg(report.title);
    else
        reasons << WorkerText::tr("no known good dump in the cartridge table");
    if (verification.header.status != HeaderChecksumResult::Status::Ok)
        reasons << WorkerText::tr("header checksum not confirmed");
    reasons << (report.passes > 1 ? WorkerText::tr("stable over two reads")
                                  : WorkerText::tr("read once"));
    return WorkerText::tr("Dump complete but not verified: %1.")
        .arg(reasons.join(QStringLiteral("; ")));
}

QString resultName(DumpReport::Result result)
{
    switch (result) {
    case DumpReport::Result::Verified:
        return QStringLiteral("verified");
    case DumpReport::Result::Unverified:
        return QStringLiteral("complete, not verified");
    case DumpReport::Result::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// Each block offset becomes a hex address, in the given order; no blocks give an empty list.
QStringList offsets(const QVector<uint32_t> &blocks)
{
    QStringList list;
    for (const uint32_t offset : blocks)
        list << hex_address(offset);
    return list;
}

double averageMBps(const DumpReport &report)
{
    // Gives bytes over all passes per second, in decimal megabytes: 67108864 bytes, 2 passes and
    // 20 s give 6.71 MB/s. A zero or negative duration gives 0 rather than dividing by it.
    return report.seconds > 0 ? double(report.size) * report.passes / 1e6 / report.seconds : 0;
}

} // namespace

QString program_version()
{
    // The version string is fixed at build time from the N64_READER_VERSION macro.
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
    // User, and any value that names no source, read "user".
    return QStringLiteral("user");
}

DumpReport begin_dump_report(const OperationRequest &request)
{
    DumpReport report;
    report.programVersion = program_version();
    report.date = QDateTime::currentDateTime();
    // end_failed_dump_report() leaves the size and its source as the request set them.
    report.size = request.romSize;
    report.sizeSource = request.romSizeSource;
    report.blockSize = kSecondReadBlock;
    return report;
}

void add_dump_findings(DumpReport &report, const uint8_t *data, std::size_t size,
                       const DumpHasher &hashes, const DumpVerification &verification)
{
    report.header = rom_header_fields(data, size);
    report.crc32 = hex32(hashes.crc32());
    report.md5 = QString::fromLatin1(hashes.md5Hex());
    report.sha1 = QString::fromLatin1(hashes.sha1Hex());
    report.sha256 = QString::fromLatin1(hashes.sha256Hex());
    report.headerChecksum = header_checksum_line(verification.header).text;
    const DatabaseVerdict &verdict = verification.database;
    report.tableVerdict = tableVerdictName(verdict.kind);
    // Title and No-Intro name are filled only when the verdict has a table row; a row without a
    // No-Intro name leaves that field empty.
    if (verdict.row) {
        report.title = QString::fromUtf8(verdict.row->title);
        if (verdict.row->noIntroName)
            report.noIntroName = QString::fromUtf8(verdict.row->noIntroName);
    }
    // Only a table verdict of Verified makes the result Verified; only end_failed_dump_report()
    // sets Failed.
    report.result = verdict.kind == DatabaseVerdict::Kind::Verified
        ? DumpReport::Result::Verified
        : DumpReport::Result::Unverified;
    // This comes last, since the summary reads the result and title set above.
    report.summary = finishedDumpSummary(report, verification);
}

void end_failed_dump_report(DumpReport &report, const QString &reason, bool cancelled,
                            double seconds)
{
    report.result = DumpReport::Result::Failed;
    report.failure = reason;
    report.seconds = seconds;
    // A cancelled dump shows its reason as the summary; any other failure gets the fixed no-file
    // line, with the reason on the Failure line.
    report.summary = cancelled ? reason : WorkerText::tr("Dump failed: no file was written.");
}

QString dump_report_text(const DumpReport &report)
{
    QStringList lines;
    lines << Text::tr("Result: %1").arg(resultName(report.result)) << report.summary;
    if (!report.file.isEmpty())
        lines << Text::tr("File: %1").arg(visible_name(QFileInfo(report.file).fileName()));
    lines << Text::tr("Program version: %1").arg(report.programVersion)
          << Text::tr("Date: %1").arg(report.date.toString(Qt::ISODate))
          << Text::tr("Reader: %1, firmware %2").arg(report.readerLabel, report.readerFirmware);
    lines << rom_header_lines(report.header);
    lines << Text::tr("ROM size: %1 bytes (from the %2)")
                 .arg(report.size)
                 .arg(rom_size_source_name(report.sizeSource));
    // The hash lines, together with the header checksum line, appear only when a SHA-1 was
    // recorded.
    if (!report.sha1.isEmpty())
        lines << Text::tr("CRC32: %1").arg(report.crc32) << Text::tr("MD5: %1").arg(report.md5)
              << Text::tr("SHA-1: %1").arg(report.sha1)
              << Text::tr("SHA-256: %1").arg(report.sha256) << report.headerChecksum;
    lines << Text::tr("Cartridge table: %1").arg(report.tableVerdict);
    if (!report.title.isEmpty())
        lines << Text::tr("Title: %1").arg(report.title);
    if (!report.noIntroName.isEmpty())
        lines << Text::tr("No-Intro name: %1").arg(report.noIntroName);
    lines << Text::tr("Passes: %1").arg(report.passes);
    // An empty list prints "none" rather than an empty field.
    lines << Text::tr("Repaired blocks: %1")
                 .arg(report.repairedBlocks.isEmpty() ? Text::tr("none") : offsets(report.repairedBlocks).join(QStringLiteral(", ")));
    lines << Text::tr("Unstable blocks: %1")
                 .arg(report.unstableBlocks.isEmpty() ? Text::tr("none") : offsets(report.unstableBlocks).join(QStringLiteral(", ")));
    if (!report.failure.isEmpty())
        lines << Text::tr("Failure: %1").arg(report.failure);
    lines << Text::tr("Duration: %1 s").arg(report.seconds, 0, 'f', 1)
          << Text::tr("Average speed: %1 MB/s").arg(averageMBps(report), 0, 'f', 2);
    // Lines are joined by newlines, and the text ends with one.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject dump_report_json(const DumpReport &report)
{
    const RomHeaderFields &h = report.header;
    // The two header check values go out as a two-element array.
    const QJsonObject header{{"internalName", h.name}, {"gameCode", h.gameCode},
                             {"region", h.region},     {"version", h.version},
                             {"cic", h.cic},           {"checkValues", QJsonArray{h.crc1, h.crc2}}};
    // Sizes go out as doubles, the JSON number type, which hold integers exactly up to 2^53; the
    // block lists are hex-address strings, as in the text.
    return QJsonObject{
        {"result", resultName(report.result)},
        {"summary", report.summary},
        {"file", report.file},
        {"programVersion", report.programVersion},
        {"date", report.date.toString(Qt::ISODate)},
        {"reader", QJsonObject{{"label", report.readerLabel}, {"firmware", report.readerFirmware}}},
        {"header", header},
        {"romSize", double(report.size)},
        {"romSizeSource", rom_size_source_name(report.sizeSource)},
        {"crc32", report.crc32},
        {"md5", report.md5},
        {"sha1", report.sha1},
        {"sha256", report.sha256},
        {"headerChecksum", report.headerChecksum},
        {"table", report.tableVerdict},
        {"title", report.title},
        {"noIntroName", report.noIntroName},
        {"passes", report.passes},
        {"blockSize", double(report.blockSize)},
        {"repairedBlocks", QJsonArray::fromStringList(offsets(report.repairedBlocks))},
        {"unstableBlocks", QJsonArray::fromStringList(offsets(report.unstableBlocks))},
        {"failure", report.failure},
        {"seconds", report.seconds},
        {"averageMBps", averageMBps(report)},
    };
}
