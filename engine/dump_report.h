#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <cstdint>

#include "cartridge/dump_verification.h"
#include "engine/operation_request.h"
#include "engine/rom_header_lines.h"

// What a dump ended with, written beside the dump as "<dump file>.txt" and printed by the
// command-line tool as one JSON object.
struct DumpReport {
    enum class Result {
        Verified,     // the SHA-1 is a known good dump's
        Unverified,   // complete and stable over two reads (or read once on request), not proven
        Failed,       // no file
    };
    Result result = Result::Failed;
    QString summary;   // the one line that tells the three cases apart

    QString file;                  // the dump, as it was put in place; empty when it was not
    QString programVersion;
    QDateTime date;                // when the dump started, local time
    QString readerLabel;
    QString readerFirmware;
    RomHeaderFields header;        // from the dump's own header area
    int64_t size = 0;
    RomSizeSource sizeSource = RomSizeSource::User;
    QString crc32;                 // 8 upper-case hex digits
    QString md5;
    QString sha1;
    QString sha256;
    QString headerChecksum;        // the verdict line of the header check values
    QString tableVerdict;          // "verified", "differs", "unknown"
    QString title;                 // the table row's title, when a row was found
    QString noIntroName;           // the table row's No-Intro name, when a row was found
    int passes = 1;
    QVector<uint32_t> unstableBlocks;   // offsets
    QVector<uint32_t> repairedBlocks;   // offsets
    uint32_t blockSize = 0;
    double seconds = 0;            // the whole run
    QString failure;               // Failed: why
};

// "table", "probe" or "user".
QString rom_size_source_name(RomSizeSource source);

// The report as a dump of `request` begins: program, date, size and where it came from.
DumpReport begin_dump_report(const OperationRequest &request);

// What a dump that arrived whole adds: the fields of its header, its hashes, the verdicts of
// its checks, the result and the summary line (verified, or complete but not verified and why).
void add_dump_findings(DumpReport &report, const uint8_t *data, std::size_t size,
                       const DumpHasher &hashes, const DumpVerification &verification);

// A dump that failed or was cancelled: why, and the summary that says so (`reason` itself for a
// cancelled one). `seconds`: the whole run.
void end_failed_dump_report(DumpReport &report, const QString &reason, bool cancelled,
                            double seconds);

// The report as text lines (the .txt file, one item a line) and as JSON.
QString dump_report_text(const DumpReport &report);
QJsonObject dump_report_json(const DumpReport &report);

// The program's version, as the build names it.
QString program_version();
