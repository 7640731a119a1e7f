/*
 * Matches a dump's size and hashes against the entries of the loaded DATs, and lists the entries
 * for a game code. rom_hashes turns a DumpHasher's hex digests into raw bytes so they compare
 * directly with a DatRom's. proves_dump applies the matching rule, and both searches walk sources
 * and their roms in the order given; findDump stops at the first proof.
 */
#include "cartridge/known_dumps.h"

#include "cartridge/dump_verification.h"

namespace {

KnownDump knownDump(const DatFile &source, const DatRom &rom)
{
    return {source.name, source.version, source.builtIn, rom};
}

// Counts a hash both carry in `compared`; false when they differ.
bool sameDigest(const QByteArray &expected, const QByteArray &actual, int &compared)
{
    // A hash missing on either side neither proves nor disproves. For example, a DAT entry
    // carrying only SHA-1, checked against a dump with every hash taken, compares just that one
    // digest.
    if (expected.isEmpty() || actual.isEmpty())
        return true;
    ++compared;
    return expected == actual;
}

} // namespace

RomHashes rom_hashes(const DumpHasher &hasher)
{
    RomHashes hashes;
    hashes.size = hasher.size();
    hashes.crc32 = hasher.crc32();
    hashes.md5 = QByteArray::fromHex(hasher.md5Hex());
    hashes.sha1 = QByteArray::fromHex(hasher.sha1Hex());
    hashes.sha256 = QByteArray::fromHex(hasher.sha256Hex());
    return hashes;
}

bool proves_dump(const DatRom &rom, const RomHashes &dump)
{
    if (!rom.canVerify() || (rom.size && *rom.size != dump.size))
        return false;
    int compared = 0;
    // CRC32 is optional on both sides, so it counts toward `compared` only when both carry it.
    if (rom.crc32 && dump.crc32) {
        ++compared;
        if (*rom.crc32 != *dump.crc32)
            return false;
    }
    // The `compared > 0` check refuses an entry that shares no hash with the dump, even when the
    // sizes agree.
    return sameDigest(rom.md5, dump.md5, compared) && sameDigest(rom.sha1, dump.sha1, compared)
        && sameDigest(rom.sha256, dump.sha256, compared) && compared > 0;
}

std::optional<KnownDump> KnownDumps::findDump(const RomHashes &dump) const
{
    for (const DatFile &source : sources_) {
        for (const DatRom &rom : source.roms) {
            if (proves_dump(rom, dump))
                return knownDump(source, rom);
        }
    }
    return std::nullopt;
}

QVector<KnownDump> KnownDumps::gamesWithCode(uint32_t gameCode) const
{
    QVector<KnownDump> games;
    for (const DatFile &source : sources_) {
        for (const DatRom &rom : source.roms) {
            if (rom.gameCodes.contains(gameCode))
                games.append(knownDump(source, rom));
        }
    }
    return games;
}
