#include "engine/atomic_file.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "device/transport.h"

namespace {

constexpr QFile::Permissions kNewFilePermissions = QFile::ReadOwner | QFile::WriteOwner
    | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;

// Makes the rename itself durable.
void sync_directory(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool write_file_atomically(const QString &path, const uint8_t *data, uint32_t length)
{
    // A link is followed, as an ordinary write would; a file the user cannot write stays as
    // it is, as an ordinary write would leave it.
    const QFileInfo given(path);
    const QFileInfo target(given.isSymLink() ? given.symLinkTarget() : path);
    if (target.exists() && !target.isWritable())
        return false;
    const QString dir = target.absolutePath();

    // Reserves a fresh name beside the target; removed again unless the rename consumes it.
    QTemporaryFile temp(dir + QLatin1String("/.") + target.fileName() + QLatin1String(".XXXXXX"));
    if (!temp.open())
        return false;
    temp.setPermissions(target.exists() ? target.permissions() : kNewFilePermissions);
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    temp.close();

    if (write_whole_file(tempName.constData(), data, length) != length)
        return false;
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return false;
    temp.setAutoRemove(false);
    sync_directory(dir);
    return true;
}
