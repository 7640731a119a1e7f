/*
 * Builds the verification log for one dump. The lines come in a fixed order: a hash line, an
 * optional byte-order warning, the header checksum line and the database verdict line. The
 * database lookup first compares the dump's SHA-1 with every row, then falls back to the header's
 * keys, so a dump that matches no hash can still be tied to a row and reported as differing. The
 * three forms of verify_dump each add one default and end in the last form, which takes hashes
 * computed elsewhere and any row table.
 */
#include "cartridge/dump_verification.h"

#include "cartridge/cartridge_database.h"
#include "cartridge/hex_text.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// The log lines are translated in the "DumpVerification" context.
class Text {
    Q_DECLARE_TR_FUNCTIONS(DumpVerification)
};


// The comparison ignores case, so a lower-case SHA-1 in a row still matches DumpHasher's
// upper-case digits. Rows without a SHA-1 are skipped, and an empty hash matches no row.
const CartridgeRecord *findBySha1(const QByteArray &sha1Hex, const CartridgeRecord *rows,
                                  std::size_t rowCount)
{
    if (sha1Hex.isEmpty())
        return nullptr;
    const CartridgeRecord *end = rows + rowCount;
    const CartridgeRecord *found = std::find_if(rows, end, [&](const CartridgeRecord &row) {
        return row.sha1 != nullptr && qstricmp(row.sha1, sha1Hex.constData()) == 0;
    });
    return found == end ? nullptr : found;
}

// Among rows where sameCheckValues holds, a row whose keys are all equal wins at once. Otherwise
// the first such row is kept, and the result is null when none agrees.
const CartridgeRecord *findByKeys(const CartridgeKeys &keys, const CartridgeRecord *rows,
                                  std::size_t rowCount)
{
    const CartridgeRecord *first = nullptr;
    for (const CartridgeRecord *row = rows; row != rows + rowCount; ++row) {
        const CartridgeKeys rowKeys = cartridge_record_keys(*row);
        if (!rowKeys.sameCheckValues(keys))
            continue;
        if (rowKeys == keys)
            return row;
        if (first == nullptr)
            first = row;
    }
    return first;
}

// A dump whose first bytes are those of a swapped image was not read as bus data.
std::optional<VerificationLine> byteOrderLine(const uint8_t *data, std::size_t size)
{
    if (size < 2)
        return std::nullopt;
    // The only two leading-byte patterns that raise this warning. Any other start, including that
    // of a dump from another system, gives no line.
    const bool swapped16 = data[0] == 0x37 && data[1] == 0x80;
    const bool swapped32 = data[0] == 0x40 && data[1] == 0x12;
    if (!swapped16 && !swapped32)
        return std::nullopt;
    // The first two bytes as the dump holds them, for example '37 80'.
    const QString first = hex_bytes(data, 2);
    return VerificationLine{VerificationLine::Kind::Warning,
                            Text::tr("Warning: the dump starts with %1, not in the native byte "
                                     "order (80 37); the checks below may fail.")
                                .arg(first)};
}

// The CRC is padded to 8 upper-case digits by hex32, and the SHA-1 is already upper-case hex.
VerificationLine hashLine(const DumpHasher &hashes)
{
    return {VerificationLine::Kind::Info,
            Text::tr("CRC32: %1, SHA-1: %2")
                .arg(hex32(hashes.crc32()), QString::fromLatin1(hashes.sha1Hex()))};
}

} // namespace

VerificationLine header_checksum_line(const HeaderChecksumResult &header)
{
    using Status = HeaderChecksumResult::Status;
    // A short dump gets only the size the check needs and no chip name, because no checksum was
    // computed.
    if (header.status == Status::TooShort) {
        return {VerificationLine::Kind::Info,
                Text::tr("Header checksum: not checked, the dump is shorter than 0x%1 bytes.")
                    .arg(BootChecksumEnd, 0, 16)};
    }
    // When the boot code was not recognised, the check still ran with the variant given, and the
    // line says so.
    const QString chip = header.cic.recognised
        ? cic_name(header.cic.variant)
        : Text::tr("boot code not recognised, checked as %1").arg(cic_name(header.cic.variant));
    if (header.status == Status::Ok)
        return {VerificationLine::Kind::Passed, Text::tr("Header checksum: OK (%1)").arg(chip)};
    return {VerificationLine::Kind::Warning,
            Text::tr("Header checksum: MISMATCH (%1): computed %2 %3, in the header %4 %5")
                .arg(chip, hex32(header.computed.first), hex32(header.computed.second),
                     hex32(header.stored.first), hex32(header.stored.second))};
}

namespace {

VerificationLine databaseLine(const DatabaseVerdict &verdict, std::size_t dumpSize)
{
    using Kind = DatabaseVerdict::Kind;
    if (verdict.kind == Kind::Unknown) {
        return {VerificationLine::Kind::Info,
                Text::tr("This cartridge has no known good dump in the database.")};
    }
    // row is not null here: check_against_database sets a row for both Verified and Differs.
    const QString title = QString::fromUtf8(verdict.row->title);
    if (verdict.kind == Kind::Verified) {
        return {VerificationLine::Kind::Passed,
                Text::tr("Verified: matches the known good dump of ") + title};
    }
    QString text = Text::tr("Warning: the dump differs from the known good dump of %1 (a bad "
                            "dump, a different revision or a ROM size set wrong).")
                       .arg(title);
    // A size note is added only when the row's size is above 0 and differs from the dump's; a size
    // of 0 is read as unknown.
    if (verdict.row->romSize > 0 && std::size_t(verdict.row->romSize) != dumpSize) {
        text += QLatin1Char(' ')
            + Text::tr("The known good dump has %1 bytes, this dump %2.")
                  .arg(verdict.row->romSize)
                  .arg(dumpSize);
    }
    return {VerificationLine::Kind::Warning, text};
}

} // namespace

DatabaseVerdict check_against_database(const QByteArray &sha1Hex,
                                       const std::optional<CartridgeKeys> &keys,
                                       const CartridgeRecord *rows, std::size_t rowCount)
{
    // A null table gives Unknown. An empty SHA-1 finds nothing in the first search, and the keys
    // search runs only when the header gave keys.
    if (rows == nullptr)
        return {};
    if (const CartridgeRecord *row = findBySha1(sha1Hex, rows, rowCount))
        return {DatabaseVerdict::Kind::Verified, row};
    if (keys) {
        if (const CartridgeRecord *row = findByKeys(*keys, rows, rowCount))
            return {DatabaseVerdict::Kind::Differs, row};
    }
    return {};
}

bool DumpVerification::hasWarnings() const
{
    // Info and Passed lines never count; a single Warning line is enough.
    return std::any_of(lines.cbegin(), lines.cend(), [](const VerificationLine &line) {
        return line.kind == VerificationLine::Kind::Warning;
    });
}

DumpVerification verify_dump(const uint8_t *data, std::size_t size)
{
    DumpHasher hashes;
    hashes.addData(data, size);
    return verify_dump(hashes, data, size);
}

DumpVerification verify_dump(const DumpHasher &hashes, const uint8_t *data, std::size_t size)
{
    return verify_dump(hashes, data, size, CartridgeDatabase::rows(),
                       CartridgeDatabase::rowCount());
}

DumpVerification verify_dump(const DumpHasher &hashes, const uint8_t *data, std::size_t size,
                             const CartridgeRecord *rows, std::size_t rowCount)
{
    // A null buffer is treated as empty in every check, whatever size was passed, so the
    // byte-order and header checks never read through it.
    if (data == nullptr)
        size = 0;
    DumpVerification result;
    result.lines.append(hashLine(hashes));
    if (const std::optional<VerificationLine> warning = byteOrderLine(data, size))
        result.lines.append(*warning);
    result.header = check_header_checksum(data, size);
    result.lines.append(header_checksum_line(result.header));
    result.database =
        check_against_database(hashes.sha1Hex(), cartridge_keys(data, size), rows, rowCount);
    result.lines.append(databaseLine(result.database, size));
    return result;
}
