#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

// What an N64 DAT file (a ROM manager's list of known dumps) says about its games, once read:
// its header and the big-endian (.z64) ROM images it lists.

// One ROM image of a game.
struct DatRom {
    enum class Status {
        Good,      // a good dump (also "verified")
        BadDump,   // listed as a bad dump: never proves a dump
        NoDump,    // no dump is known: never proves a dump
    };

    QString gameName;               // as ROM managers name the game
    QString fileName;               // the image's name in the DAT, "<game>.z64"
    std::optional<uint64_t> size;   // bytes
    std::optional<uint32_t> crc32;
    QByteArray md5;                 // the digests' bytes; empty where the DAT gives none
    QByteArray sha1;
    QByteArray sha256;
    QString serial;                 // as the DAT writes it, "NGEE" or "NUS-NGEE-USA"
    QVector<uint32_t> gameCodes;    // the serial's 4-character game codes (game_code.h)
    Status status = Status::Good;

    bool hasHash() const;
    // A good dump with at least one hash: only such an entry can prove a dump.
    bool canVerify() const;
};

// A DAT file, or the built-in cartridge table in the same form.
struct DatFile {
    QString name;          // the header's name: what tells one DAT from another
    QString version;       // the header's version; may be empty
    QString description;
    QVector<DatRom> roms;  // the big-endian images, in file order
    int games = 0;         // games with at least one big-endian image
    int otherByteOrders = 0;   // .n64 and .v64 images, skipped
    int otherFiles = 0;        // entries that are no N64 ROM image (.bin and the like), skipped
    bool builtIn = false;      // the cartridge table, not a file the user added
};

// Why a file is not taken as a DAT: the line it happened on (0 when no line is to blame) and
// the reason.
struct DatProblem {
    int line = 0;
    QString reason;

    // "line 12: <reason>", or the reason alone.
    QString text() const;
};
