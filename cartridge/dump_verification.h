#pragma once

#include "cartridge/boot_checksum.h"
#include "cartridge/dump_hasher.h"
#include "cartridge/rom_header.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <optional>

struct CartridgeRecord;

struct DatabaseVerdict {
    enum class Kind {
        Verified,   // the SHA-1 equals a row's known good dump
        Differs,    // a row has the header keys, but its known good dump has another SHA-1
        Unknown,    // no row has the SHA-1 or the keys
    };
    Kind kind = Kind::Unknown;
    const CartridgeRecord *row = nullptr;   // the row found; null when Unknown
};

// Looks the dump up in `rows`: first by SHA-1 over every row, then by keys (among the rows with
// the key pair, the first with the same game code, else the first).
DatabaseVerdict check_against_database(const QByteArray &sha1Hex,
                                       const std::optional<CartridgeKeys> &keys,
                                       const CartridgeRecord *rows, std::size_t rowCount);

// One line for the log.
struct VerificationLine {
    enum class Kind {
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
    DatabaseVerdict database;

    bool hasWarnings() const;
};

// The line that gives the verdict of the header check values.
VerificationLine header_checksum_line(const HeaderChecksumResult &header);

// Verifies a dump exactly as delivered: hashes, header check values and the built-in table.
DumpVerification verify_dump(const uint8_t *data, std::size_t size);

// As above with hashes already taken while the data arrived; `hashes` must have been fed exactly
// `data`. The last form searches `rows` instead of the built-in table.
DumpVerification verify_dump(const DumpHasher &hashes, const uint8_t *data, std::size_t size);
DumpVerification verify_dump(const DumpHasher &hashes, const uint8_t *data, std::size_t size,
                             const CartridgeRecord *rows, std::size_t rowCount);
