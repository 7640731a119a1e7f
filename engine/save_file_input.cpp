/*
 * Refuses anything but a regular file of at most maxSize bytes, and reads it otherwise. The path
 * is checked with stat(), opened without blocking, checked again with fstat() on the open
 * descriptor, then read through a QFile that owns the descriptor. Each refusal carries a reason
 * for the user and leaves status at Refused; only a missing file differs.
 */
#include "engine/save_file_input.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/visible_name.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(FamicomThread)
};

SaveFileInput refused(const QString &reason)
{
    SaveFileInput input;
    input.reason = reason;
    return input;
}

} // namespace

SaveFileInput read_save_file(const QString &path, int64_t maxSize)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const int error = errno;
        SaveFileInput input = refused(QString::fromLocal8Bit(std::strerror(error)));
        // Only a name that does not exist counts as Missing; a denied or otherwise failed stat()
        // stays Refused.
        if (error == ENOENT)
            input.status = SaveFileInput::Status::Missing;
        return input;
    }
    if (!S_ISREG(info.st_mode))
        return refused(Text::tr("%1 is not a regular file.").arg(visible_name(path)));
    if (info.st_size > maxSize)
        return refused(Text::tr("The file holds %1 bytes, more than any save file.")
                           .arg(static_cast<qint64>(info.st_size)));

    // Opened without blocking and checked again: the name may have been swapped for a FIFO
    // since the stat().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(file.errorString());
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return refused(Text::tr("%1 is not a regular file.").arg(visible_name(path)));
    SaveFileInput input;
    // One byte more than allowed is asked for, so a file that grew past maxSize after the size
    // check is caught below rather than cut short.
    input.bytes = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError)
        return refused(file.errorString());
    if (input.bytes.size() > maxSize)
        return refused(Text::tr("The file grew while it was read."));
    input.status = SaveFileInput::Status::Read;
    return input;
}
