/*
 * Checks ReaderLock, which reserves a reader through its K-DRIVER.DMP marker. try_lock returns a
 * value whose state is Held, Busy, Failed or Unlocked, and error() carries the system's errno on
 * failure. Simulated readers from enginetest::VirtualReader sit under per-process roots, and real
 * temporary directories are used where the file system itself must act, as with symlinks, FIFOs
 * and folders. Together the tests show that a hold belongs to the reader, not to a path or a
 * process. They also show that moves, release() and destruction hand the reservation on or give it
 * up, and that only a conflicting holder yields Busy.
 */
#include <QtTest>

#include <QDir>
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
    // The pid keeps concurrent runs of this test from contending for one simulated reader, and
    // name keeps the readers within one run apart.
    return "/virtual/reader-lock-test-" + std::to_string(::getpid()) + "-" + name;
}

// Writes a zero-filled 64 KiB marker so that a real directory can be locked like a reader; returns
// false if the open fails or the write comes up short.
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
    void failuresOtherThanAHolder_data();
    void failuresOtherThanAHolder();
};

void ReaderLockTest::oneHolderPerReader()
{
    enginetest::VirtualReader virtualReader;
    const std::string root = uniqueRoot("one");
    const std::string otherRoot = uniqueRoot("other");
    virtualReader.plugIn(root, std::vector<uint8_t>());
    virtualReader.plugIn(otherRoot, std::vector<uint8_t>());

    {
        ReaderLock first = ReaderLock::try_lock(root);
        QCOMPARE(first.state(), State::Held);
        // Each attempt opens the file anew, so it conflicts even within this process.
        const ReaderLock second = ReaderLock::try_lock(root);
        QCOMPARE(second.state(), State::Busy);
        // Busy is a conflict, not a failure, so no errno comes with it.
        QCOMPARE(second.error(), 0);
        // Another reader is another lock.
        QCOMPARE(ReaderLock::try_lock(otherRoot).state(), State::Held);

        // Moving the lock keeps it held.
        ReaderLock moved = std::move(first);
        QVERIFY(moved.held());
        // The moved-from lock reports not held, and the Busy check below shows that the
        // reservation went with moved rather than being dropped.
        QVERIFY(!first.held());
        QCOMPARE(ReaderLock::try_lock(root).state(), State::Busy);

        moved.release();
        // release() leaves the object Unlocked, distinct from Failed, and frees the reader at
        // once, as the next try_lock shows.
        QCOMPARE(moved.state(), State::Unlocked);
        ReaderLock again = ReaderLock::try_lock(root);
        // again is destroyed when the block ends, so the check after the block passes only if
        // destruction releases.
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
    // The symlink gives a second spelling of the same directory, so a lock keyed on the path text
    // alone would succeed through it.
    QVERIFY(QFile::link(dir.path(), link));
    const std::string root = dir.path().toStdString();

    const ReaderLock held = ReaderLock::try_lock(root);
    QVERIFY(held.held());
    QCOMPARE(held.path(), root + "/K-DRIVER.DMP");
    // Busy through the link shows that the conflict is detected on the file itself, not on its
    // path.
    QCOMPARE(ReaderLock::try_lock(link.toStdString()).state(), State::Busy);
    // The link sits next to the temporary directory, not inside it, so QTemporaryDir would not
    // remove it.
    QVERIFY(QFile::remove(link));
    // The lock is the marker's own: nothing was created beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"K-DRIVER.DMP"});
}

void ReaderLockTest::anotherProcessHoldsTheReader()
{
    enginetest::VirtualReader virtualReader;
    const std::string root = uniqueRoot("process");
    virtualReader.plugIn(root, std::vector<uint8_t>());

    // toParent carries the child's one-byte result and toChild carries the parent's go-ahead;
    // element 0 is the read end and element 1 the write end.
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
        // The child keeps its lock by blocking on toChild until the parent has checked. Exit code
        // 2 flags a pipe failure to the parent's status check, and _exit skips the forked copy's
        // static destructors and Qt Test shutdown.
        if (::write(toParent[1], &got, 1) != 1 || ::read(toChild[0], &go, 1) != 1)
            ::_exit(2);
        ::_exit(0);
    }
    char got = 0;
    QCOMPARE(::read(toParent[0], &got, 1), ssize_t(1));
    QCOMPARE(got, 'H');
    // This runs while the child is known to hold the reader and is blocked, so Busy reflects a
    // lock held by another process.
    QCOMPARE(ReaderLock::try_lock(root).state(), State::Busy);

    const char go = 'g';
    QCOMPARE(::write(toChild[1], &go, 1), ssize_t(1));
    int status = 0;
    // Reaping the child first makes sure its process has ended before the final check expects the
    // reader to be free.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);

    // A process that ended gave the reader up.
    QVERIFY(ReaderLock::try_lock(root).held());
}

// Whatever keeps the reader from being reserved, other than another holder, is a failure with
// the system's reason, never a lock taken on something else or a wait.
void ReaderLockTest::failuresOtherThanAHolder_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("error");
    QTest::newRow("file system cannot lock") << "no locks" << ENOLCK;
    QTest::newRow("marker gone") << "no marker" << ENOENT;
    QTest::newRow("FIFO in the marker's place") << "fifo" << EINVAL;
    QTest::newRow("folder in the marker's place") << "folder" << EINVAL;
}

void ReaderLockTest::failuresOtherThanAHolder()
{
    QFETCH(QString, cause);
    QFETCH(int, error);

    enginetest::VirtualReader virtualReader;
    std::string root = uniqueRoot("failing");
    virtualReader.plugIn(root, std::vector<uint8_t>());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string marker = dir.filePath(QStringLiteral("K-DRIVER.DMP")).toStdString();
    // For the first two causes the simulated reader fails. For the others, root is swapped for a
    // real temporary directory where a FIFO or a folder occupies the marker's name.
    if (cause == "no locks") {
        virtualReader.platform.fail_reservations(ENOLCK);
    } else if (cause == "no marker") {
        sim::ReaderFaults faults;
        faults.marker_missing = true;
        virtualReader.model->set_faults(faults);
    } else {
        root = dir.path().toStdString();
        QVERIFY(cause == "fifo" ? ::mkfifo(marker.c_str(), 0600) == 0
                                : ::mkdir(marker.c_str(), 0700) == 0);
    }

    // Each row must end in Failed with exactly that row's errno, never in Busy or Held.
    const ReaderLock lock = ReaderLock::try_lock(root);
    QCOMPARE(lock.state(), State::Failed);
    QCOMPARE(lock.error(), error);
    QVERIFY(!lock.held());
}

QTEST_GUILESS_MAIN(ReaderLockTest)
#include "reader_lock_test.moc"
