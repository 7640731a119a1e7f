/*
 * Removes this process's temporary output files by scanning a folder for names that start with
 * ".n64-reader-<pid>-" and end in ".tmp".
 */
#include "cli/own_temporary_files.h"

#include <QFile>
#include <QFileInfo>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

void remove_own_temporary_files(const QByteArray &folder)
{
    const QByteArray prefix = ".n64-reader-" + QByteArray::number(qint64(::getpid())) + '-';
    DIR *const dir = ::opendir(folder.constData());
    // A folder that cannot be opened is left alone, with nothing reported.
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(prefix) && name.endsWith(".tmp"))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void remove_own_temporary_files_for(const QString &path)
{
    const QFileInfo file(path);
    remove_own_temporary_files(QFile::encodeName(file.absolutePath()));
    const QString target = file.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so a second folder is scanned
    // only when an existing path resolves somewhere else.
    if (!target.isEmpty() && target != file.absoluteFilePath())
        remove_own_temporary_files(QFile::encodeName(QFileInfo(target).absolutePath()));
}
