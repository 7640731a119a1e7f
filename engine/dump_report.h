#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "cartridge/dump_verification.h"
#include "engine/block_map.h"
#include "engine/dump_verdict.h"
#include "engine/header_health.h"
#include "engine/operation_request.h"
#include "engine/rom_header_lines.h"

// A known good dump the dump was held against: the proof of a verified dump, or each good dump
// of the cartridge's game that a differing dump was compared with.
struct ExpectedDump {
    QString game;     // the game's name in its DAT
    QString source;   // "No-Intro 2026.08.01"
    std::optional<uint64_t> size;
    QString crc32;    // upper-case hex; empty where the source gives none
    QString md5;
    QString sha1;
    QString sha256;
};

// What a dump ended with, written beside the dump as "<dump file>.txt" and printed by the
// command-line tool as one JSON object. It leads with what a collector checks first: the file,
// its byte order and names, the verdict and the expected against the actual hashes.
struct DumpReport {
    DumpVerdict verdict = DumpVerdict::Failed;
    QString summary;   // the one line, led by the verdict's word

    QString file;                  // the dump, as it was put in place; empty when it was not
    QString byteOrder;             // "z64", "v64", "n64", or empty when the header says none
    QString title;                 // the cartridge table's title, else the header's name
    QString noIntroName;           // the known good dump's game name, when one was found
    QVector<ExpectedDump> expected;
    QString programVersion;
    QDateTime date;                // when the dump started, local time
    QString readerLabel;
    QString readerFirmware;
    RomHeaderFields header;        // from the dump's own header area
    int64_t size = 0;
    RomSizeSource sizeSource = RomSizeSource::User;
    std::optional<int32_t> tableSize;   // the cartridge table's size for the cartridge
    QString probe;                 // the measured size and its reason, when it was measured
    QString crc32;                 // 8 upper-case hex digits
    QString md5;
    QString sha1;
    QString sha256;
    std::optional<HeaderChecksumResult> headerCheck;   // once the dump arrived whole
    HeaderHealth health;           // what the health check found, when the dump went on anyway
    int passes = 1;
    QVector<uint32_t> unstableBlocks;   // offsets
    QVector<uint32_t> repairedBlocks;   // offsets
    uint32_t blockSize = 0;
    BlockMap blocks;               // every block's state
    double seconds = 0;            // the whole run
    QString failure;               // why it did not end well; empty for VERIFIED and UNVERIFIED
};

// "table", "probe" or "user".
QString rom_size_source_name(RomSizeSource source);

// The report as a dump of `request` begins: program, date, size and where it came from.
DumpReport begin_dump_report(const OperationRequest &request);

// What a dump that arrived whole adds: the fields of its header, its hashes, the verdicts of
// its checks, the known good dumps it was held against, the verdict and the summary line.
// `dataPastEnd`: the cartridge holds ROM data past the dump's end.
void add_dump_findings(DumpReport &report, const uint8_t *data, std::size_t size,
                       const DumpHasher &hashes, const DumpVerification &verification,
                       const KnownDumps &known, bool dataPastEnd);

// A dump that failed or was cancelled: why, and the summary that says so (`reason` itself for a
// cancelled one). `seconds`: the whole run.
void end_failed_dump_report(DumpReport &report, const QString &reason, bool cancelled,
                            double seconds);

// The report as text lines (the .txt file, one item a line) and as JSON.
QString dump_report_text(const DumpReport &report);
QJsonObject dump_report_json(const DumpReport &report);

// The program's version, as the build names it.
QString program_version();
