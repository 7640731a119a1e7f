#pragma once

#include "cartridge/dat_file.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// The DAT files the user added, kept as copies in one folder (by default dat_dir()). Both front
// ends add, list and remove them here, and the lookups read them from here.

// One DAT in the folder.
struct StoredDat {
    QString path;   // the copy
    DatFile dat;
};

// Everything in the folder, read.
struct DatStoreContents {
    QVector<StoredDat> dats;   // by name
    QStringList problems;      // one line per file that is not a DAT any more: its path and why

    QVector<DatFile> files() const;
};

struct DatAddOutcome {
    bool added = false;
    QString error;                          // when not added: the file and why
    StoredDat stored;                       // when added
    std::optional<QString> replacedVersion; // the version of the copy it replaced

    // One line for the user: what was added or replaced, how many games it holds and what was
    // skipped; the error when it was not added.
    QString summary() const;
};

struct DatRemoveOutcome {
    bool removed = false;
    QString error;      // when nothing was removed
    DatFile dat;        // the DAT removed

    QString summary() const;
};

// "'Name' version 2026.08.01: 1523 games", one DAT as a list shows it.
QString dat_list_line(const DatFile &dat);

class DatStore {
public:
    explicit DatStore(const QString &folder) : folder_(folder) {}

    const QString &folder() const { return folder_; }

    // Reads `file` and, when it is an N64 DAT, copies it into the folder, in place of an
    // earlier copy of the DAT of the same name. The copy appears whole or not at all: a file
    // that is refused, or a copy that fails, changes nothing in the folder.
    DatAddOutcome add(const QString &file) const;

    // Removes the DAT with the header name `name`.
    DatRemoveOutcome remove(const QString &name) const;

    // Reads every DAT in the folder (*.dat). A folder that does not exist holds none.
    DatStoreContents read() const;

private:
    // The copies of the DAT named `name`, in the order read() gives.
    QVector<StoredDat> copiesOf(const QString &name) const;
    QString newCopyPath(const QString &name) const;

    QString folder_;
};
