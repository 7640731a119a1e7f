#include "frontend/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/output_file.h"
#include "engine/visible_name.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(BackupMigration)
};

const QString kFolderName = QStringLiteral("n64-reader");

// An absolute path other than the root: a home folder worth the name.
bool usableHome(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QDir::cleanPath(path) != QLatin1String("/");
}

QString passwordDatabaseHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

// The base folder an XDG variable names, or `fallback` under the home folder when the variable
// is unset, empty or relative (the base directory rules say to ignore a relative path); empty
// when that needs a home folder and there is none.
QString xdgBase(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = home_dir();
    return home.isEmpty() ? QString() : home + QLatin1Char('/') + fallback;
}

QString inside(const QString &base, const QString &folder)
{
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + folder;
}

QString dataHome()
{
    return xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

// Two paths that reach one file (or folder), links followed: same device, same inode.
bool sameFile(const QByteArray &a, const QByteArray &b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.constData(), &first) == 0 && ::stat(b.constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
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

// Flushes a file, or a folder's entries, to the disk.
bool syncPath(const QByteArray &path, bool folder)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

QString systemText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// The old copy goes only once a distinct file in the new folder holds its bytes on the disk.
QString removeOldCopy(const QString &source, const QString &target)
{
    if (!sameBytes(source, target))
        return Text::tr("a different file of that name is in the way");
    if (!syncPath(QFile::encodeName(target), false))
        return Text::tr("the file of that name in %1 cannot be synced").arg(visible_name(target));
    return QFile::remove(source) ? QString() : Text::tr("cannot remove the old copy");
}

// Another file system: a synced copy that never replaces anything, compared before the old
// file goes.
QString copyAcross(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    const QByteArray bytes = in.readAll();
    OutputFile copy;
    if (!copy.open(target, OutputFile::Replace::Never)
        || !copy.writeAt(0, reinterpret_cast<const uint8_t *>(bytes.constData()),
                         std::size_t(bytes.size())))
        return copy.errorString();
    if (!copy.commit())
        return copy.errorNumber() == EEXIST ? removeOldCopy(source, target) : copy.errorString();
    return removeOldCopy(source, target);
}

// Moves one entry of the old folder; an empty text on success, otherwise why it stayed.
QString moveBackup(const QFileInfo &entry, const QDir &to)
{
    if (!entry.isFile() || entry.isSymLink())
        return Text::tr("not a plain file");
    const QString source = entry.filePath();
    const QString target = to.filePath(entry.fileName());
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray targetName = QFile::encodeName(target);
    if (sameFile(sourceName, targetName))
        return Text::tr("it is the same file as %1").arg(visible_name(target));
    switch (const int number = rename_without_replacing(sourceName, targetName)) {
    case 0:
        syncPath(QFile::encodeName(to.absolutePath()), true);
        return QString();
    case EEXIST:
        return removeOldCopy(source, target);
    case EXDEV:
        return copyAcross(source, target);
    default:
        return systemText(number);
    }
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

QString home_dir()
{
    const QString home = qEnvironmentVariable("HOME");
    if (usableHome(home))
        return QDir::cleanPath(home);
    const QString recorded = passwordDatabaseHome();
    return usableHome(recorded) ? QDir::cleanPath(recorded) : QString();
}

QString data_dir()
{
    return inside(dataHome(), kFolderName);
}

QString state_dir()
{
    return inside(xdgBase("XDG_STATE_HOME", QStringLiteral(".local/state")), kFolderName);
}

QString config_dir()
{
    return inside(xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")), kFolderName);
}

QString backup_dir()
{
    return inside(data_dir(), QStringLiteral("backups"));
}

QString dat_dir()
{
    return data_dir() + QStringLiteral("/dats");
}

QString old_backup_dir()
{
    return inside(dataHome(), QStringLiteral("Dummy Project/Dummy name/backups"));
}

QString BackupMigration::summary() const
{
    if (nothingToDo())
        return QString();
    QString line = Text::tr("Moved %n save backup(s) from %1 to %2", nullptr, moved)
                           .arg(visible_name(from), visible_name(to));
    if (!failures.isEmpty())
        line += Text::tr("; left %1 behind: %2")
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
    if (result.from.isEmpty() || result.to.isEmpty() || !from.exists())
        return result;

    const QFileInfoList entries = from.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (!entries.isEmpty() && !QDir().mkpath(result.to)) {
        result.failures.append(Text::tr("cannot create %1").arg(visible_name(result.to)));
        return result;
    }
    // One folder under two names: the backups are where they belong already.
    if (sameFile(QFile::encodeName(result.from), QFile::encodeName(result.to)))
        return result;
    const QDir to(result.to);
    for (const QFileInfo &entry : entries) {
        const QString problem = moveBackup(entry, to);
        if (problem.isEmpty())
            ++result.moved;
        else
            result.failures.append(visible_name(entry.fileName()) + QStringLiteral(": ") + problem);
    }
    if (result.failures.isEmpty())
        result.oldFolderRemoved = removeEmptyFolders(result.from, dataHome());
    return result;
}
