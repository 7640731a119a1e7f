#pragma once

#include <QString>
#include <QVector>

// A DAT file's contents as written, before anything is checked: what the XML and the text
// readers produce, and read_dat() turns into a DatFile. Every value is the text of the file;
// an attribute the file leaves out is empty.

struct DatListingRom {
    int line = 0;      // where the entry starts
    int game = 0;      // index of its game, counting from 0
    QString gameName;
    QString name;
    QString size;
    QString crc;
    QString md5;
    QString sha1;
    QString sha256;
    QString serial;    // the entry's, else its game's
    QString status;    // "baddump", "nodump", "verified", ...
};

struct DatListing {
    int headerLine = 0;   // where the header starts; 0 without one
    QString name;
    QString version;
    QString description;
    QVector<DatListingRom> roms;
    int games = 0;
};
