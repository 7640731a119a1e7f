#include <QtTest>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "device/reader_lock.h"
#include "tests/support/virtual_reader_fixture.h"

namespace {

using State = ReaderLock::State;

// A reader root of this test process alone, so that parallel runs never meet.
std::string uniqueRoot(const char *name)
{
    return "/virtual/reader-lock-test-" + std::to_string(::getpid()) + "-" + name;
}

// Removes the lock file a test made (lock files are otherwise left in place, as usual).
class LockFileCleanup {
public:
    explicit LockFileCleanup(std::string path) : path_(std::move(path)) {}
    ~LockFileCleanup() { ::unlink(path_.c_str()); }
    LockFileCleanup(const LockFileCleanup &) = delete;
    LockFileCleanup &operator=(const LockFileCleanup &) = delete;

private:
    std::string path_;
};

bool writeMarker(const QString &root)
{
    QFile file(root + QStringLiteral("/K-DRIVER.DMP"));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(0x10000, 0)) == 0x10000;
}

} // namespace

class ReaderLockTest : public QObject {
    Q_OBJECT

private slots:
    void oneHolderPerReader();
    void sameReaderThroughAnotherPath();
    void anotherProcessHoldsTheReader();
    void lockFileIsOpenToEveryUser();
    void plantedLockFileIsRefused_data();
    void plantedLockFileIsRefused();
};

void ReaderLockTest::oneHolderPerReader()
{
    enginetest::VirtualReader virtualReader;
    const std::string root = uniqueRoot("one");
    const std::string otherRoot = uniqueRoot("other");
    virtualReader.plugIn(root, std::vector<uint8_t>());
    virtualReader.plugIn(otherRoot, std::vector<uint8_t>());
    LockFileCleanup cleanup(reader_lock_path(root));
    LockFileCleanup otherCleanup(reader_lock_path(otherRoot));
    QVERIFY(reader_lock_path(root) != reader_lock_path(otherRoot));

    {
        ReaderLock first = ReaderLock::try_lock(root);
        QCOMPARE(first.state(), State::Held);
        // Each attempt opens the file anew, so it conflicts even within this process.
        const ReaderLock second = ReaderLock::try_lock(root);
        QCOMPARE(second.state(), State::Busy);
        QCOMPARE(second.error(), 0);
        // Another reader is another lock.
        QCOMPARE(ReaderLock::try_lock(otherRoot).state(), State::Held);

        // Moving the lock keeps it held.
        ReaderLock moved = std::move(first);
        QVERIFY(moved.held());
        QVERIFY(!first.held());
        QCOMPARE(ReaderLock::try_lock(root).state(), State::Busy);

        moved.release();
        QCOMPARE(moved.state(), State::Unlocked);
        ReaderLock again = ReaderLock::try_lock(root);
        QVERIFY(again.held());
    }
    // Destruction gave it up.
    QVERIFY(ReaderLock::try_lock(root).held());
}

void ReaderLockTest::sameReaderThroughAnotherPath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeMarker(dir.path()));
    const QString link = dir.path() + QStringLiteral("-link");
    QVERIFY(QFile::link(dir.path(), link));
    const std::string root = dir.path().toStdString();
    LockFileCleanup cleanup(reader_lock_path(root));

    QCOMPARE(reader_lock_path(link.toStdString()), reader_lock_path(root));
    QVERIFY(reader_lock_path(root).rfind(dir.path().toStdString(), 0) != 0);
    const ReaderLock held = ReaderLock::try_lock(root);
    QVERIFY(held.held());
    QCOMPARE(ReaderLock::try_lock(link.toStdString()).state(), State::Busy);
    QVERIFY(QFile::remove(link));
}

void ReaderLockTest::anotherProcessHoldsTheReader()
{
    enginetest::VirtualReader virtualReader;
    const std::string root = uniqueRoot("process");
    virtualReader.plugIn(root, std::vector<uint8_t>());
    LockFileCleanup cleanup(reader_lock_path(root));

    int toParent[2];
    int toChild[2];
    QCOMPARE(::pipe(toParent), 0);
    QCOMPARE(::pipe(toChild), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Holds the reader until the parent says so; reports whether it got it.
        ReaderLock lock = ReaderLock::try_lock(root);
        const char got = lock.held() ? 'H' : 'x';
        char go = 0;
        if (::write(toParent[1], &got, 1) != 1 || ::read(toChild[0], &go, 1) != 1)
            ::_exit(2);
        ::_exit(0);
    }
    char got = 0;
    QCOMPARE(::read(toParent[0], &got, 1), ssize_t(1));
    QCOMPARE(got, 'H');
    QCOMPARE(ReaderLock::try_lock(root).state(), State::Busy);

    const char go = 'g';
    QCOMPARE(::write(toChild[1], &go, 1), ssize_t(1));
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);

    // A process that ended gave the reader up.
    QVERIFY(ReaderLock::try_lock(root).held());
}

void ReaderLockTest::lockFileIsOpenToEveryUser()
{
    enginetest::VirtualReader virtualReader;
    const std::string root = uniqueRoot("mode");
    virtualReader.plugIn(root, std::vector<uint8_t>());
    const std::string path = reader_lock_path(root);
    LockFileCleanup cleanup(path);
    ::unlink(path.c_str());

    const mode_t saved = ::umask(077);
    const ReaderLock lock = ReaderLock::try_lock(root);
    ::umask(saved);
    QVERIFY(lock.held());
    QCOMPARE(lock.path(), path);
    const bool runLock = QFileInfo(QStringLiteral("/run/lock")).isDir();
    QVERIFY(path.rfind(runLock ? "/run/lock/" : "/tmp/", 0) == 0);
    struct stat st {};
    QCOMPARE(::lstat(path.c_str(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 0777), 0666);
}

// Something else put in the lock file's place is never followed, waited on or used.
void ReaderLockTest::plantedLockFileIsRefused_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("error");
    QTest::newRow("symbolic link") << "symlink" << ELOOP;
    QTest::newRow("FIFO") << "fifo" << EINVAL;
    QTest::newRow("folder") << "folder" << EINVAL;
}

void ReaderLockTest::plantedLockFileIsRefused()
{
    QFETCH(QString, planted);
    QFETCH(int, error);

    enginetest::VirtualReader virtualReader;
    const std::string root = uniqueRoot("planted");
    virtualReader.plugIn(root, std::vector<uint8_t>());
    const std::string path = reader_lock_path(root);
    ::unlink(path.c_str());

    QTemporaryDir dir;
    const std::string target = dir.filePath(QStringLiteral("victim")).toStdString();
    if (planted == "symlink") {
        QVERIFY(::symlink(target.c_str(), path.c_str()) == 0);
    } else if (planted == "fifo") {
        QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
    } else {
        QVERIFY(::mkdir(path.c_str(), 0700) == 0);
    }

    const ReaderLock lock = ReaderLock::try_lock(root);
    QCOMPARE(lock.state(), State::Failed);
    QCOMPARE(lock.error(), error);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(target))); // nothing created through it

    if (planted == "folder")
        ::rmdir(path.c_str());
    else
        ::unlink(path.c_str());
}

QTEST_GUILESS_MAIN(ReaderLockTest)
#include "reader_lock_test.moc"
