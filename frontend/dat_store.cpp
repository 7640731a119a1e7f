/*
 * Keeps the user's DAT files as copies in one folder and turns each change into a line for the
 * user. add() and remove() find the existing copies of a DAT through copiesOf(), which calls
 * read(); read() parses every *.dat in the folder each time it runs. Every file is read through
 * readDatFile(), which caps how many bytes are taken before read_dat() parses them. The folder
 * itself is the only state: nothing is cached between calls, so each operation sees the folder as
 * it is at that moment.
 */
#include "frontend/dat_store.h"

#include "cartridge/dat_reader.h"
#include "engine/output_file.h"
#include "engine/save_backup.h"
#include "frontend/default_file_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

struct Text {
    // Gives the free functions here tr() under the "DatStore" translation context without a
    // QObject.
    Q_DECLARE_TR_FUNCTIONS(DatStore)
};

const QString kExtension = QStringLiteral(".dat");

QString gamesText(int games)
{
    // The singular form is kept apart for exactly one game; zero and every other count use "%1
    // games".
    return games == 1 ? Text::tr("1 game") : Text::tr("%1 games").arg(games);
}

// "'Name'" or "'Name' version 2026.08.01".
QString datTitle(const QString &name, const QString &version)
{
    // A DAT with no version string shows only its quoted name.
    if (version.isEmpty())
        return Text::tr("'%1'").arg(name);
    return Text::tr("'%1' version %2").arg(name, version);
}

// The contents of `path`, or why they cannot be had.
std::optional<QByteArray> readDatFile(const QString &path, QString &error)
{
    const QFileInfo info(path);
    // Folders and other non-regular entries are turned away by their type before any open is
    // tried.
    if (info.isDir()) {
        error = Text::tr("it is a folder");
        return std::nullopt;
    }
    // A path that does not exist gets past both checks with a size of 0, and the open below then
    // fails and reports the error.
    if (info.exists() && !info.isFile()) {
        error = Text::tr("it is not a regular file");
        return std::nullopt;
    }
    // A file that says it is too large is not read at all.
    if (info.size() > kMaxDatFileSize) {
        error = dat_too_large_reason();
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    // One byte past the limit is enough to know the file is too large.
    const QByteArray contents = file.read(kMaxDatFileSize + 1);
    // A read error is reported as such instead of passing on the partial contents, which would
    // parse as a broken DAT.
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return std::nullopt;
    }
    return contents;
}

// A file that cannot be read becomes a problem of the same shape read_dat gives, so read() handles
// both failures alike.
DatReadResult readStored(const QString &path)
{
    QString error;
    const std::optional<QByteArray> contents = readDatFile(path, error);
    if (!contents)
        return {std::nullopt, {0, error}};
    return read_dat(*contents);
}

// The steps short-circuit: a failed open skips the write, and a failed write skips the commit, so
// errorString() describes the first step that failed.
bool writeCopy(const QString &path, const QByteArray &contents, OutputFile::Replace replace,
               QString &error)
{
    OutputFile output;
    const bool written = output.open(path, replace)
        && output.writeAt(0, reinterpret_cast<const uint8_t *>(contents.constData()),
                          static_cast<std::size_t>(contents.size()))
        && output.commit();
    if (!written)
        error = output.errorString();
    return written;
}

} // namespace

// Example: a DAT named "X" with version "1.0" and 3 games gives "'X' version 1.0: 3 games".
QString dat_list_line(const DatFile &dat)
{
    return Text::tr("%1: %2").arg(datTitle(dat.name, dat.version), gamesText(dat.games));
}

// Drops each copy's path and keeps the order read() gave.
QVector<DatFile> DatStoreContents::files() const
{
    QVector<DatFile> files;
    files.reserve(dats.size());
    for (const StoredDat &stored : dats)
        files.append(stored.dat);
    return files;
}

QString DatAddOutcome::summary() const
{
    if (!added)
        return error;
    const DatFile &dat = stored.dat;
    // Example: replacing version "1" of 'X' with a copy that has no version gives "Replaced 'X'
    // version 1 with version (none): 5 games.". When the old copy had an empty version, only 'X'
    // is named.
    QString line = replacedVersion
        ? Text::tr("Replaced %1 with version %2: %3.")
              .arg(datTitle(dat.name, *replacedVersion),
                   dat.version.isEmpty() ? Text::tr("(none)") : dat.version, gamesText(dat.games))
        : Text::tr("Added %1: %2.").arg(datTitle(dat.name, dat.version), gamesText(dat.games));
    if (dat.otherByteOrders > 0)
        line += Text::tr(" Skipped %1 byte-swapped images (.n64, .v64).").arg(dat.otherByteOrders);
    if (dat.otherFiles > 0)
        line += Text::tr(" Skipped %1 files that are no N64 ROM image.").arg(dat.otherFiles);
    return line;
}

QString DatRemoveOutcome::summary() const
{
    if (!removed)
        return error;
    return Text::tr("Removed %1.").arg(datTitle(dat.name, dat.version));
}

DatAddOutcome DatStore::add(const QString &file) const
{
    DatAddOutcome outcome;
    QString error;
    const std::optional<QByteArray> contents = readDatFile(file, error);
    // contents is always present whenever taken.dat is, so the later *contents is never reached
    // without a value.
    const DatReadResult taken =
        contents ? read_dat(*contents) : DatReadResult{std::nullopt, {0, error}};
    if (!taken.dat) {
        outcome.error = Text::tr("%1 was not added: %2").arg(file, taken.problem.text());
        return outcome;
    }
    // The folder is created only after the file has parsed as a DAT, so a refused file does not
    // create the folder.
    if (!QDir().mkpath(folder_)) {
        outcome.error =
            Text::tr("%1 was not added: cannot create the folder %2").arg(file, folder_);
        return outcome;
    }

    // An earlier copy of the same DAT is replaced in place; any further copies of it go.
    const QVector<StoredDat> copies = copiesOf(taken.dat->name);
    // Example: when "a.dat" and "a (2).dat" both hold the DAT 'X', in that order from read(), the
    // new contents overwrite "a.dat". Without an earlier copy, a free path is built from the name,
    // and Replace::Never is used on it.
    const QString path = copies.isEmpty() ? newCopyPath(taken.dat->name) : copies.first().path;
    const auto replace =
        copies.isEmpty() ? OutputFile::Replace::Never : OutputFile::Replace::Allowed;
    if (!writeCopy(path, *contents, replace, error)) {
        outcome.error = Text::tr("%1 was not added: cannot write %2: %3").arg(file, path, error);
        return outcome;
    }
    // Further copies are removed only after the write succeeded; a removal that fails is not
    // reported.
    for (const StoredDat &extra : copies.mid(1))
        QFile::remove(extra.path);
    outcome.added = true;
    outcome.stored = {path, *taken.dat};
    if (!copies.isEmpty())
        outcome.replacedVersion = copies.first().dat.version;
    return outcome;
}

// Removes every copy with that exact header name and stops at the first one that cannot be
// removed; copies removed before it stay removed.
DatRemoveOutcome DatStore::remove(const QString &name) const
{
    DatRemoveOutcome outcome;
    for (const StoredDat &stored : copiesOf(name)) {
        QFile copy(stored.path);
        if (!copy.remove()) {
            outcome.error = Text::tr("cannot remove %1: %2").arg(stored.path, copy.errorString());
            return outcome;
        }
        outcome.removed = true;
        outcome.dat = stored.dat;
    }
    // An empty folder, or no exact case-sensitive match, comes back as "no DAT named".
    if (!outcome.removed)
        outcome.error = Text::tr("no DAT named '%1' has been added").arg(name);
    return outcome;
}

DatStoreContents DatStore::read() const
{
    DatStoreContents contents;
    // The listing is in file-name order; a folder that does not exist gives an empty list.
    const QFileInfoList entries = QDir(folder_).entryInfoList(
        {QLatin1Char('*') + kExtension}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const DatReadResult read = readStored(entry.filePath());
        if (read.dat)
            contents.dats.append({entry.filePath(), *read.dat});
        else
            contents.problems << Text::tr("%1: %2; it is not used").arg(entry.filePath(),
                                                                        read.problem.text());
    }
    // The sort is stable, so DATs whose names differ only in case, or are equal, keep their
    // file-name order. copiesOf() and add() rely on this to know which copy comes first.
    std::stable_sort(contents.dats.begin(), contents.dats.end(),
                     [](const StoredDat &a, const StoredDat &b) {
                         return QString::compare(a.dat.name, b.dat.name, Qt::CaseInsensitive) < 0;
                     });
    return contents;
}

QVector<StoredDat> DatStore::copiesOf(const QString &name) const
{
    QVector<StoredDat> copies;
    for (const StoredDat &stored : read().dats) {
        // The match is exact and case-sensitive, unlike the sort, so 'x' and 'X' count as
        // different DATs.
        if (stored.dat.name == name)
            copies.append(stored);
    }
    return copies;
}

// A free name in the folder after the DAT's name.
QString DatStore::newCopyPath(const QString &name) const
{
    QString base = file_name_title(name);
    // Falls back to "dat" when cleaning leaves nothing of the name. unused_file_path() then adds "
    // (2)", " (3)", ... while the name is taken.
    if (base.isEmpty())
        base = QStringLiteral("dat");
    return unused_file_path(folder_, base, kExtension);
}
