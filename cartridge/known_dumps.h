#pragma once

#include "cartridge/dat_file.h"

#include <QByteArray>
#include <QVector>
#include <cstdint>
#include <optional>
#include <utility>

class DumpHasher;

// The size and hashes of a dump, as far as they were taken.
struct RomHashes {
    uint64_t size = 0;
    std::optional<uint32_t> crc32;
    QByteArray md5;      // the digests' bytes; empty when not taken
    QByteArray sha1;
    QByteArray sha256;
};

// The hashes a DumpHasher took.
RomHashes rom_hashes(const DumpHasher &hasher);

// An entry of a DAT (or of the cartridge table), with the DAT it comes from.
struct KnownDump {
    QString sourceName;      // the DAT's name
    QString sourceVersion;   // its version; may be empty
    bool builtIn = false;    // the cartridge table
    DatRom rom;              // the game's name and the dump's expected size and hashes

    // "No-Intro 2026.08.01": the DAT's name and version, as the user knows the source.
    QString source() const;
};

// The known good dumps of several DATs, searched in the order given.
class KnownDumps {
public:
    KnownDumps() = default;
    explicit KnownDumps(QVector<DatFile> sources) : sources_(std::move(sources)) {}

    const QVector<DatFile> &sources() const { return sources_; }
    bool isEmpty() const { return sources_.isEmpty(); }
    // Some source is a DAT the user added, not the cartridge table.
    bool hasAddedDats() const;

    // The first entry that proves `dump`: a good dump (not a bad dump, not a nodump) whose size,
    // where it gives one, is the dump's, and whose every hash that both carry is the dump's,
    // with at least one hash compared. Nothing when none does.
    std::optional<KnownDump> findDump(const RomHashes &dump) const;

    // Every entry whose serial names `gameCode`. The code's fourth character is the region
    // letter, so the game and its region both match. Bad dumps and nodumps are among them,
    // marked as such.
    QVector<KnownDump> gamesWithCode(uint32_t gameCode) const;

private:
    QVector<DatFile> sources_;
};

// Whether `rom` proves `dump`, by the rule of KnownDumps::findDump.
bool proves_dump(const DatRom &rom, const RomHashes &dump);
