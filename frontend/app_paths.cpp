#include "frontend/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kFolderName = QStringLiteral("n64-reader");

// The base folder an XDG variable names, or `fallback` under the home folder when the variable
// is unset, empty or relative (the base directory rules say to ignore a relative path).
QString xdgBase(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallback;
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly)
        || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 16;
    while (!first.atEnd()) {
        const QByteArray chunk = first.read(kChunk);
        if (chunk.isEmpty() || chunk != second.read(kChunk))
            return false;
    }
    return second.atEnd();
}

// Moves one entry of the old folder; an empty text on success, otherwise why it stayed.
QString moveBackup(const QFileInfo &entry, const QDir &to)
{
    if (!entry.isFile() || entry.isSymLink())
        return QCoreApplication::translate("BackupMigration", "not a plain file");
    const QString target = to.filePath(entry.fileName());
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        if (!sameBytes(entry.filePath(), target))
            return QCoreApplication::translate("BackupMigration",
                                               "a different file of that name is in the way");
        return QFile::remove(entry.filePath())
                ? QString()
                : QCoreApplication::translate("BackupMigration", "cannot remove the old copy");
    }
    QFile file(entry.filePath());
    return file.rename(target) ? QString() : file.errorString();
}

// Removes `folder` and then its parents up to (not including) `stop`, each only when empty.
bool removeEmptyFolders(const QString &folder, const QString &stop)
{
    QDir dir(folder);
    if (!dir.rmdir(dir.absolutePath()))
        return false;
    while (dir.cdUp() && dir.absolutePath() != QDir(stop).absolutePath()
           && dir.rmdir(dir.absolutePath())) {
    }
    return true;
}

} // namespace

QString mapper_script_path(const QString &programDir)
{
    const QDir dir(programDir);
    const QString beside = QDir::cleanPath(dir.filePath(QStringLiteral("mapper/n64.nut")));
    const QString share = QDir::cleanPath(dir.filePath(QStringLiteral("../share/n64-reader")));
    const QString installed = share + QStringLiteral("/mapper/n64.nut");
    if (QFileInfo(beside).isFile())
        return beside;
    if (QFileInfo(installed).isFile() || QFileInfo(share).isDir())
        return installed;
    return beside;
}

QString mapper_script_path()
{
    return mapper_script_path(QCoreApplication::applicationDirPath());
}

QString data_dir()
{
    return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + kFolderName;
}

QString state_dir()
{
    return xdgBase("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/')
            + kFolderName;
}

QString config_dir()
{
    return xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + kFolderName;
}

QString backup_dir()
{
    return data_dir() + QStringLiteral("/backups");
}

QString dat_dir()
{
    return data_dir() + QStringLiteral("/dats");
}

QString old_backup_dir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Dummy Project/Dummy name/backups");
}

QString BackupMigration::summary() const
{
    if (nothingToDo())
        return QString();
    QString line = QCoreApplication::translate("BackupMigration", "Moved %n save backup(s) from %1 to %2",
                                               nullptr, moved)
                           .arg(from, to);
    if (!failures.isEmpty())
        line += QCoreApplication::translate("BackupMigration", "; left %1 behind: %2")
                        .arg(failures.size())
                        .arg(failures.join(QStringLiteral("; ")));
    return line + QLatin1Char('.');
}

BackupMigration migrate_old_backups()
{
    BackupMigration result;
    result.from = old_backup_dir();
    result.to = backup_dir();
    const QDir from(result.from);
    if (!from.exists())
        return result;

    const QFileInfoList entries = from.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (!entries.isEmpty() && !QDir().mkpath(result.to)) {
        result.failures.append(QCoreApplication::translate("BackupMigration", "cannot create %1")
                                       .arg(result.to));
        return result;
    }
    const QDir to(result.to);
    for (const QFileInfo &entry : entries) {
        const QString problem = moveBackup(entry, to);
        if (problem.isEmpty())
            ++result.moved;
        else
            result.failures.append(entry.fileName() + QStringLiteral(": ") + problem);
    }
    if (result.failures.isEmpty())
        result.oldFolderRemoved = removeEmptyFolders(
                result.from, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return result;
}
