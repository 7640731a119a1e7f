#pragma once

#include "cartridge/boot_checksum.h"
#include "cartridge/dump_hasher.h"
#include "cartridge/known_dumps.h"
#include "cartridge/rom_header.h"

#include <QString>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <optional>

// What the known good dumps (the cartridge table and the DAT files) say about a dump.
struct KnownDumpVerdict {
    enum class Kind {
        Verified,   // a good dump has the dump's size and hashes
        Differs,    // good dumps of the cartridge's game are known, none with the dump's hashes
        Unknown,    // no good dump of the cartridge's game is known
    };
    Kind kind = Kind::Unknown;
    std::optional<KnownDump> proof;   // Verified: the entry that proves the dump
    QVector<KnownDump> expected;      // Differs: the good dumps of the game, in search order
};

// Looks the dump up in `known`: first by its size and hashes (KnownDumps::findDump), then by the
// header's game code, whose last letter is the region (entries that cannot prove a dump, bad
// dumps and nodumps, are left out).
KnownDumpVerdict check_against_known_dumps(const RomHashes &dump,
                                           std::optional<uint32_t> gameCode,
                                           const KnownDumps &known);

// "CRC32 B6330846, SHA-1 ABE0...": the hashes a known good dump gives of these two.
QString expected_hashes_text(const DatRom &rom);

// One line for the log.
struct VerificationLine {
    enum class Kind {
        Hashes,    // the dump's hashes
        Info,      // a figure, or a check that could not be made
        Passed,    // a check that passed
        Warning,   // a check that failed or a reason to distrust the dump
    };
    Kind kind;
    QString text;
};

struct DumpVerification {
    QVector<VerificationLine> lines;   // in log order
    HeaderChecksumResult header;
    KnownDumpVerdict known;

    bool hasWarnings() const;
};

// The line that gives the verdict of the header check values.
VerificationLine header_checksum_line(const HeaderChecksumResult &header);

// Verifies a dump exactly as delivered: hashes, header check values and the built-in table.
DumpVerification verify_dump(const uint8_t *data, std::size_t size);

// As above with hashes already taken while the data arrived (`hashes` must have been fed
// exactly `data`), against the known good dumps of `known`.
DumpVerification verify_dump(const DumpHasher &hashes, const uint8_t *data, std::size_t size,
                             const KnownDumps &known);
