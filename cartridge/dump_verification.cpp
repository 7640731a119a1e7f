#include "cartridge/dump_verification.h"

#include "cartridge/cartridge_table_dat.h"
#include "cartridge/hex_text.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

namespace {

// The log lines are translated in the "DumpVerification" context.
class Text {
    Q_DECLARE_TR_FUNCTIONS(DumpVerification)
};

// A dump whose first bytes are those of a swapped image was not read as bus data.
std::optional<VerificationLine> byteOrderLine(const uint8_t *data, std::size_t size)
{
    if (size < 2)
        return std::nullopt;
    const bool swapped16 = data[0] == 0x37 && data[1] == 0x80;
    const bool swapped32 = data[0] == 0x40 && data[1] == 0x12;
    if (!swapped16 && !swapped32)
        return std::nullopt;
    const QString first = hex_bytes(data, 2);
    return VerificationLine{VerificationLine::Kind::Warning,
                            Text::tr("Warning: the dump starts with %1, not in the native byte "
                                     "order (80 37); the checks below may fail.")
                                .arg(first)};
}

VerificationLine hashLine(const DumpHasher &hashes)
{
    return {VerificationLine::Kind::Hashes,
            Text::tr("CRC32: %1, SHA-1: %2")
                .arg(hex32(hashes.crc32()), QString::fromLatin1(hashes.sha1Hex()))};
}

// "'Game (USA)' (No-Intro 2026.08.01)".
QString namedEntry(const KnownDump &entry)
{
    return Text::tr("'%1' (%2)").arg(entry.rom.gameName, entry.source());
}

QVector<VerificationLine> knownDumpLines(const KnownDumpVerdict &verdict, std::size_t dumpSize,
                                         const KnownDumps &known)
{
    using Kind = KnownDumpVerdict::Kind;
    if (verdict.kind == Kind::Verified)
        return {{VerificationLine::Kind::Passed,
                 Text::tr("Verified: matches the known good dump of %1.")
                     .arg(namedEntry(*verdict.proof))}};
    if (verdict.kind == Kind::Unknown)
        return {{VerificationLine::Kind::Info,
                 known.hasAddedDats()
                     ? Text::tr("No known good dump of this cartridge in the cartridge table or "
                                "the DAT files.")
                     : Text::tr("No known good dump of this cartridge in the cartridge table.")}};
    QStringList names;
    for (const KnownDump &entry : verdict.expected)
        names << namedEntry(entry);
    QString warning = (names.size() == 1
                           ? Text::tr("Warning: the dump differs from the known good dump of %1 (a "
                                      "bad dump, a different revision or a ROM size set wrong).")
                           : Text::tr("Warning: the dump differs from each known good dump of %1 "
                                      "(a bad dump, a different revision or a ROM size set wrong)."))
                          .arg(names.join(QStringLiteral(", ")));
    const DatRom &first = verdict.expected.first().rom;
    if (first.size && *first.size != dumpSize)
        warning += QLatin1Char(' ')
            + Text::tr("The known good dump has %1 bytes, this dump %2.").arg(*first.size).arg(dumpSize);
    QVector<VerificationLine> lines{{VerificationLine::Kind::Warning, warning}};
    for (const KnownDump &entry : verdict.expected)
        lines.append({VerificationLine::Kind::Info,
                      Text::tr("Expected for %1: %2").arg(namedEntry(entry), expected_hashes_text(entry.rom))});
    return lines;
}

} // namespace

VerificationLine header_checksum_line(const HeaderChecksumResult &header)
{
    using Status = HeaderChecksumResult::Status;
    if (header.status == Status::TooShort) {
        return {VerificationLine::Kind::Info,
                Text::tr("Header checksum: not checked, the dump is shorter than 0x%1 bytes.")
                    .arg(BootChecksumEnd, 0, 16)};
    }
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

KnownDumpVerdict check_against_known_dumps(const RomHashes &dump,
                                           std::optional<uint32_t> gameCode,
                                           const KnownDumps &known)
{
    KnownDumpVerdict verdict;
    if (std::optional<KnownDump> proof = known.findDump(dump)) {
        verdict.kind = KnownDumpVerdict::Kind::Verified;
        verdict.proof = std::move(proof);
        return verdict;
    }
    if (!gameCode)
        return verdict;
    for (const KnownDump &entry : known.gamesWithCode(*gameCode)) {
        if (entry.rom.canVerify())
            verdict.expected.append(entry);
    }
    if (!verdict.expected.isEmpty())
        verdict.kind = KnownDumpVerdict::Kind::Differs;
    return verdict;
}

QString expected_hashes_text(const DatRom &rom)
{
    QStringList parts;
    if (rom.crc32)
        parts << Text::tr("CRC32 %1").arg(hex32(*rom.crc32));
    if (!rom.sha1.isEmpty())
        parts << Text::tr("SHA-1 %1").arg(QString::fromLatin1(rom.sha1.toHex().toUpper()));
    if (parts.isEmpty() && !rom.md5.isEmpty())
        parts << Text::tr("MD5 %1").arg(QString::fromLatin1(rom.md5.toHex().toUpper()));
    if (parts.isEmpty() && !rom.sha256.isEmpty())
        parts << Text::tr("SHA-256 %1").arg(QString::fromLatin1(rom.sha256.toHex().toUpper()));
    return parts.join(QStringLiteral(", "));
}

bool DumpVerification::hasWarnings() const
{
    return std::any_of(lines.cbegin(), lines.cend(), [](const VerificationLine &line) {
        return line.kind == VerificationLine::Kind::Warning;
    });
}

DumpVerification verify_dump(const uint8_t *data, std::size_t size)
{
    DumpHasher hashes;
    hashes.addData(data, size);
    return verify_dump(hashes, data, size, KnownDumps({cartridge_table_dat()}));
}

DumpVerification verify_dump(const DumpHasher &hashes, const uint8_t *data, std::size_t size,
                             const KnownDumps &known)
{
    if (data == nullptr)
        size = 0;
    DumpVerification result;
    result.lines.append(hashLine(hashes));
    if (const std::optional<VerificationLine> warning = byteOrderLine(data, size))
        result.lines.append(*warning);
    result.header = check_header_checksum(data, size);
    result.lines.append(header_checksum_line(result.header));
    const std::optional<CartridgeKeys> keys = cartridge_keys(data, size);
    result.known = check_against_known_dumps(
        rom_hashes(hashes), keys ? std::optional<uint32_t>(keys->gameCode) : std::nullopt, known);
    result.lines += knownDumpLines(result.known, size, known);
    return result;
}
