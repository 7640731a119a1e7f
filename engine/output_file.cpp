#include "engine/output_file.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdio.h>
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

// The file system has no such call or flag (as opposed to a refusal of this one move).
bool unsupported(int number)
{
    return number == EINVAL || number == ENOSYS || number == ENOTSUP || number == EOPNOTSUPP;
}

} // namespace

int rename_without_replacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!unsupported(errno))
        return errno;
    // A link fails on a name that is taken; the old name goes once the new one holds the file.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && !unsupported(errno))
        return errno;
    // Neither (a FUSE file system without them): the narrowest check there is.
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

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

bool OutputFile::open(const QString &path, Replace replace, Links links)
{
    discard();
    error_.clear();
    errno_ = 0;
    replace_ = replace;
    synced_ = false;
    replaced_ = false;
    if (path.isEmpty())
        return fail(Text::tr("no file name given"), 0);
    return resolveTarget(QFile::encodeName(path), links) && checkTarget() && createTemporary();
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
// the middle of it; or refuses a link.
bool OutputFile::resolveTarget(const QByteArray &path, Links links)
{
    QByteArray current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        const bool isLink = ::lstat(current.constData(), &info) == 0 && S_ISLNK(info.st_mode);
        if (isLink && links == Links::Refuse)
            return fail(Text::tr("it is a link, which is left as it is"), ELOOP);
        if (!isLink) {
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
    synced_ = false;
    const uint64_t start = offset;
    const std::size_t whole = length;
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
    // The disk starts on the piece now, while the rest is still arriving, so that the sync
    // before the commit has little left to do. Only a start: a file system that cannot is
    // synced whole then.
    ::sync_file_range(fd_, off_t(start), off_t(whole), SYNC_FILE_RANGE_WRITE);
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

bool OutputFile::resize(uint64_t size)
{
    if (fd_ < 0)
        return fail(Text::tr("the file is not open"), 0);
    synced_ = false;
    return ::ftruncate(fd_, off_t(size)) == 0 || fail(systemText(errno), errno);
}

bool OutputFile::sync()
{
    if (synced_)
        return true;
    if (::fsync(fd_) != 0) {
        const int number = errno;
        discard();
        return fail(systemText(number), number);
    }
    synced_ = true;
    return true;
}

bool OutputFile::commit()
{
    if (fd_ < 0)
        return fail(Text::tr("the file is not open"), 0);
    if (replace_ == Replace::Never) {
        if (!placeAs(QFile::decodeName(target_))) {
            discard();
            return false;
        }
        finishPlacement();
        return true;
    }
    if (!sync())
        return false;
    if (tempName_.isEmpty() && !linkTemporary(tempName_)) {
        discard();
        return false;
    }
    struct stat earlier {};
    const bool existed = ::lstat(target_.constData(), &earlier) == 0;
    if (::rename(tempName_.constData(), target_.constData()) != 0) {
        const int number = errno;
        discard();
        return fail(systemText(number), number);
    }
    replaced_ = existed;
    tempName_.clear();
    ::close(fd_);
    fd_ = -1;
    syncFolder(folder_);
    return true;
}

bool OutputFile::placeAs(const QString &path)
{
    if (fd_ < 0)
        return fail(Text::tr("the file is not open"), 0);
    if (replace_ != Replace::Never || !placed_.isEmpty())
        return fail(Text::tr("the file cannot be placed so"), 0);
    if (!sync())
        return false;
    const QByteArray name = QFile::encodeName(path);
    int number = 0;
    if (tempName_.isEmpty()) {
        // An unnamed file gets its name in one step, which never replaces anything.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
            != 0)
            number = errno;
    } else {
        number = rename_without_replacing(tempName_, name);
        if (number == 0)
            tempName_.clear();
    }
    if (number == EEXIST)
        return fail(systemText(number), number);
    if (number != 0) {
        discard();
        return fail(systemText(number), number);
    }
    placed_ = name;
    return true;
}

// Whether `name` is this object's file (and not one put there by someone else meanwhile).
bool OutputFile::holdsThisFile(const QByteArray &name) const
{
    struct stat mine {};
    struct stat there {};
    return ::fstat(fd_, &mine) == 0 && ::lstat(name.constData(), &there) == 0
        && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

bool OutputFile::withdraw()
{
    if (fd_ < 0 || placed_.isEmpty())
        return fail(Text::tr("the file is not in place"), 0);
    if (!holdsThisFile(placed_))
        return fail(systemText(ESTALE), ESTALE);
    // Back to a name of ours, never to no name: a file that had one cannot get another.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporaryName(folder_);
        const int number = rename_without_replacing(placed_, name);
        if (number == 0) {
            tempName_ = name;
            placed_.clear();
            return true;
        }
        if (number != EEXIST)
            return fail(systemText(number), number);
    }
    return fail(systemText(EEXIST), EEXIST);
}

void OutputFile::finishPlacement()
{
    if (placed_.isEmpty())
        return;
    syncFolder(folderOf(placed_));
    placed_.clear();
    tempName_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void OutputFile::discard()
{
    // A file already placed stays where it is.
    placed_.clear();
    if (!tempName_.isEmpty())
        ::unlink(tempName_.constData());
    tempName_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
