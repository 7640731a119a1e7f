#include "engine/output_file.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(OutputFile)
};

constexpr int kMaxLinks = 40;   // as the kernel's own limit on a path's links
constexpr char kTempPrefix[] = ".n64-reader-";
constexpr char kTempSuffix[] = ".tmp";

QString systemText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

unsigned currentUmask()
{
    // There is no way to read the umask without setting it; the two calls are back to back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QByteArray randomPart()
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, int(sizeof digits) - 2);
    QByteArray part(8, 'x');
    for (char &c : part)
        c = digits[pick(device)];
    return part;
}

QByteArray temporaryName(const QByteArray &folder)
{
    return folder + '/' + kTempPrefix + QByteArray::number(qint64(::getpid())) + '-'
        + randomPart() + kTempSuffix;
}

// The pid in a name of ours, or 0 when the name is not one of ours.
pid_t pidOfTemporary(const char *name)
{
    const std::size_t prefix = sizeof kTempPrefix - 1;
    if (std::strncmp(name, kTempPrefix, prefix) != 0)
        return 0;
    const QByteArray rest(name + prefix);
    if (!rest.endsWith(kTempSuffix))
        return 0;
    const int dash = rest.indexOf('-');
    bool ok = false;
    const qint64 pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool processGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

void remove_stale_temporary_files(const QByteArray &folder)
{
    DIR *const dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const pid_t pid = pidOfTemporary(entry->d_name);
        if (pid != 0 && pid != ::getpid() && processGone(pid))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const QString &path, Replace replace)
{
    discard();
    error_.clear();
    errno_ = 0;
    replace_ = replace;
    if (path.isEmpty())
        return fail(Text::tr("no file name given"), 0);
    return resolveTarget(QFile::encodeName(path)) && checkTarget() && createTemporary();
}

QString OutputFile::targetPath() const
{
    return QFile::decodeName(target_);
}

bool OutputFile::fail(const QString &what, int number)
{
    error_ = what;
    errno_ = number;
    return false;
}

// Follows the whole chain of links, so that the file at its end is replaced, never a link in
// the middle of it.
bool OutputFile::resolveTarget(const QByteArray &path)
{
    QByteArray current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target_ = current;
            folder_ = folderOf(current);
            return true;
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.constData(), link.data(), link.size());
        if (length < 0 || length >= link.size())
            return fail(systemText(errno), errno);
        link.truncate(int(length));
        current = link.startsWith('/') ? link : folderOf(current) + '/' + link;
    }
    return fail(systemText(ELOOP), ELOOP);
}

bool OutputFile::checkTarget()
{
    struct stat folder {};
    if (::stat(folder_.constData(), &folder) != 0)
        return fail(Text::tr("its folder does not exist"), errno);
    if (!S_ISDIR(folder.st_mode))
        return fail(systemText(ENOTDIR), ENOTDIR);
    if (::access(folder_.constData(), W_OK | X_OK) != 0)
        return fail(Text::tr("its folder is not writable (%1)").arg(systemText(errno)), errno);

    struct stat existing {};
    if (::stat(target_.constData(), &existing) != 0) {
        // Only a file that does not exist yet may be created; any other answer (a name too
        // long, a folder in the way) would fail only at the rename, after all the work.
        if (errno != ENOENT)
            return fail(systemText(errno), errno);
        mode_ = 0666 & ~currentUmask();
        return true;
    }
    if (S_ISDIR(existing.st_mode))
        return fail(systemText(EISDIR), EISDIR);
    if (!S_ISREG(existing.st_mode))
        return fail(Text::tr("it is not a regular file (a device, FIFO or socket)"), 0);
    if (::access(target_.constData(), W_OK) != 0)
        return fail(systemText(errno), errno);
    mode_ = existing.st_mode & 07777;
    return true;
}

bool OutputFile::createTemporary()
{
    remove_stale_temporary_files(folder_);
    fd_ = ::open(folder_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        tempName_.clear();
    } else {
        // vfat, exfat, FUSE and older kernels have no unnamed files: a named one of ours.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            tempName_ = temporaryName(folder_);
            fd_ = ::open(tempName_.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            tempName_.clear();
            return fail(systemText(errno), errno);
        }
    }
    if (::fchmod(fd_, mode_) != 0) {
        const int number = errno;
        discard();
        return fail(systemText(number), number);
    }
    return true;
}

bool OutputFile::writeAt(uint64_t offset, const uint8_t *data, std::size_t length)
{
    if (fd_ < 0)
        return fail(Text::tr("the file is not open"), 0);
    while (length > 0) {
        const ssize_t written = ::pwrite(fd_, data, length, off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(systemText(errno), errno);
        }
        if (written == 0)
            return fail(systemText(ENOSPC), ENOSPC);
        data += written;
        offset += uint64_t(written);
        length -= std::size_t(written);
    }
    return true;
}

// Gives an unnamed temporary file a name of ours in the folder.
bool OutputFile::linkTemporary(QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(folder_);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
            == 0)
            return true;
        if (errno != EEXIST)
            return fail(systemText(errno), errno);
    }
    return fail(systemText(EEXIST), EEXIST);
}

bool OutputFile::commit()
{
    if (fd_ < 0)
        return fail(Text::tr("the file is not open"), 0);
    if (::fsync(fd_) != 0) {
        const int number = errno;
        discard();
        return fail(systemText(number), number);
    }
    if (tempName_.isEmpty() && !linkTemporary(tempName_)) {
        discard();
        return false;
    }
    // Never: a hard link fails on an existing name instead of replacing it.
    const int placed = replace_ == Replace::Never
        ? ::link(tempName_.constData(), target_.constData())
        : ::rename(tempName_.constData(), target_.constData());
    const int number = errno;
    if (placed != 0) {
        discard();
        return fail(systemText(number), number);
    }
    if (replace_ == Replace::Never)
        ::unlink(tempName_.constData());
    tempName_.clear();
    ::close(fd_);
    fd_ = -1;
    syncFolder(folder_);
    return true;
}

void OutputFile::discard()
{
    if (!tempName_.isEmpty())
        ::unlink(tempName_.constData());
    tempName_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
