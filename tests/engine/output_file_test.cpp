// The engine's output file: what it replaces, what it refuses, and what it leaves behind.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/output_file.h"
#include "engine/output_name.h"

namespace {

// Tests OutputFile, which writes into a temporary and puts it under the target name only on commit
// or placeAs, together with rename_without_replacing, first_free_path and place_output. The calls
// run in order: open, writeAt one or more times, then commit, or placeAs with an optional withdraw
// and then finishPlacement. Dropping an open file without commit leaves the target as it was. init
// gives every test, and every data row, a fresh temporary folder. entries lists every name in it,
// hidden ones included, so each test can assert that no temporary or half-written file was left
// behind.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and System widen the listing so dot-named temporaries, links and other non-plain entries
// are counted too.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                               | QDir::NoDotAndDotDot);
}

// Writes the whole array at offset 0 of the open OutputFile.
bool writeFile(OutputFile &file, const QByteArray &bytes)
{
    return file.writeAt(0, reinterpret_cast<const uint8_t *>(bytes.constData()),
                        std::size_t(bytes.size()));
}

// Restores the umask on every path out of a test.
class ScopedUmask {
public:
    // ::umask returns the previous mask, which the destructor puts back even when a QCOMPARE
    // returns early.
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

} // namespace

class OutputFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void replacesOnlyOnCommit();
    void blocksMayBeRewrittenBeforeCommit();
    void followsAChainOfLinksToItsEnd();
    void refusesWhatIsNoRegularFile_data();
    void refusesWhatIsNoRegularFile();
    void newFileHonoursTheUmask_data();
    void newFileHonoursTheUmask();
    void keepsTheModeOfAnExistingFile();
    void longestNamesWork();
    void replaceNeverKeepsAnExistingFile();
    void placedUnderTheFirstFreeNameAndWithdrawn();
    void renameWithoutReplacingKeepsWhatIsThere_data();
    void renameWithoutReplacingKeepsWhatIsThere();
    void refusedLinkIsNeverWrittenThrough();
    void freeNamePairsPassOverWhatAppears_data();
    void freeNamePairsPassOverWhatAppears();
    void killedWriterLeavesNothingBehind();
    void staleTemporariesOfDeadProcessesAreRemoved();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void OutputFileTest::init()
{
    // Runs before each test function and each data row, so every case starts in an empty folder.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void OutputFileTest::replacesOnlyOnCommit()
{
    QVERIFY(writeAll(path("game.z64"), "earlier"));
    {
        // Opened and written but destroyed without commit.
        OutputFile file;
        QVERIFY(file.open(path("game.z64")));
        QVERIFY(writeFile(file, "partial"));
        // Dropped without commit: the earlier file stays, nothing else is left.
    }
    QCOMPARE(readAll(path("game.z64")), QByteArray("earlier"));
    QCOMPARE(entries(dir_->path()), QStringList{"game.z64"});

    OutputFile file;
    QVERIFY(file.open(path("game.z64")));
    QVERIFY(writeFile(file, "the new dump"));
    // Before commit, readers of the name still see the earlier contents.
    QCOMPARE(readAll(path("game.z64")), QByteArray("earlier"));
    QVERIFY(file.commit());
    QCOMPARE(readAll(path("game.z64")), QByteArray("the new dump"));
    // After commit the only entry is the target: the temporary is gone.
    QCOMPARE(entries(dir_->path()), QStringList{"game.z64"});
}

void OutputFileTest::blocksMayBeRewrittenBeforeCommit()
{
    OutputFile file;
    QVERIFY(file.open(path("out.bin")));
    QVERIFY(writeFile(file, "AAAABBBBCCCC"));
    // Writes go by position into the temporary: offset 4 overwrites the second block of four bytes
    // only.
    QVERIFY(file.writeAt(4, reinterpret_cast<const uint8_t *>("bbbb"), 4));
    QVERIFY(file.commit());
    QCOMPARE(readAll(path("out.bin")), QByteArray("AAAAbbbbCCCC"));
}

// a -> b -> c: the file at the end is replaced, the links stay links.
void OutputFileTest::followsAChainOfLinksToItsEnd()
{
    QVERIFY(QDir(dir_->path()).mkdir("real"));
    QVERIFY(writeAll(path("real/c"), "old"));
    QVERIFY(QFile::link(path("real/c"), path("b")));
    QVERIFY(QFile::link("b", path("a")));   // relative, resolved beside the link

    OutputFile file;
    QVERIFY(file.open(path("a")));
    // targetPath reports the end of the chain, resolved through the relative link "b".
    QCOMPARE(file.targetPath(), path("real/c"));
    QVERIFY(writeFile(file, "new"));
    QVERIFY(file.commit());
    QCOMPARE(readAll(path("real/c")), QByteArray("new"));
    QVERIFY(QFileInfo(path("a")).isSymLink());
    QVERIFY(QFileInfo(path("b")).isSymLink());
}

void OutputFileTest::refusesWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The kind is an existing path (/dev/null), a marker for what the test creates in its folder,
    // or an empty name; reason must appear in errorString.
    QTest::newRow("character device") << "/dev/null" << "not a regular file";
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("directory") << "dir" << "Is a directory";
    QTest::newRow("link to a device") << "link" << "not a regular file";
    QTest::newRow("missing folder") << "nowhere" << "its folder does not exist";
    QTest::newRow("empty name") << "" << "no file name given";
}

// With root rights, `read-save /dev/null` must not put a regular file in the device's place.
void OutputFileTest::refusesWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Absolute paths and the empty name are used as given; the markers are replaced below.
    QString target = kind;
    if (kind == "fifo") {
        target = path("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (kind == "dir") {
        target = path("dir");
        QVERIFY(QDir(dir_->path()).mkdir("dir"));
    } else if (kind == "link") {
        target = path("link");
        QVERIFY(QFile::link("/dev/null", target));
    } else if (kind == "nowhere") {
        target = path("no/such/folder/x.sav");
    }

    OutputFile file;
    // The refused file must not stay open.
    QVERIFY(!file.open(target));
    QVERIFY2(file.errorString().contains(reason), qPrintable(file.errorString()));
    QVERIFY(!file.isOpen());
    // Whether run with root rights or not, /dev/null must still be a character device, proving the
    // refusal did not replace it.
    struct stat info {};
    QCOMPARE(::stat("/dev/null", &info), 0);
    QVERIFY(S_ISCHR(info.st_mode));
}

void OutputFileTest::newFileHonoursTheUmask_data()
{
    QTest::addColumn<uint>("mask");
    QTest::addColumn<uint>("mode");
    // A new file gets 0666 without the masked bits: 0666 & ~0022 = 0644, 0666 & ~0077 = 0600, 0666
    // & ~0002 = 0664.
    QTest::newRow("022") << 0022u << 0644u;
    QTest::newRow("077") << 0077u << 0600u;
    QTest::newRow("002") << 0002u << 0664u;
}

void OutputFileTest::newFileHonoursTheUmask()
{
    QFETCH(uint, mask);
    QFETCH(uint, mode);
    // Set before open, since the mode is fixed when the file is created.
    const ScopedUmask umask(mask);
    OutputFile file;
    QVERIFY(file.open(path("new.sav")));
    QVERIFY(writeFile(file, "x"));
    QVERIFY(file.commit());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path("new.sav")).constData(), &info), 0);
    // 07777 keeps the permission and special bits and drops the file type bits.
    QCOMPARE(uint(info.st_mode & 07777), mode);
}

void OutputFileTest::keepsTheModeOfAnExistingFile()
{
    QVERIFY(writeAll(path("mine.sav"), "old"));
    // 0640 is not what the usual 022 umask gives a new file, so a kept mode can be told from a
    // fresh one.
    QCOMPARE(::chmod(QFile::encodeName(path("mine.sav")).constData(), 0640), 0);
    OutputFile file;
    QVERIFY(file.open(path("mine.sav")));
    QVERIFY(writeFile(file, "new"));
    QVERIFY(file.commit());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path("mine.sav")).constData(), &info), 0);
    QCOMPARE(uint(info.st_mode & 07777), 0640u);
}

// The temporary name never grows with the target's, so names up to the limit work.
void OutputFileTest::longestNamesWork()
{
    for (const int length : {248, 255}) {
        // Total length equals length: for 255, 251 'n' and ".z64".
        const QString name = QString(length - 4, QLatin1Char('n')) + ".z64";
        OutputFile file;
        QVERIFY2(file.open(path(name)), qPrintable(file.errorString()));
        QVERIFY(writeFile(file, "data"));
        QVERIFY2(file.commit(), qPrintable(file.errorString()));
        QCOMPARE(readAll(path(name)), QByteArray("data"));
    }
}

void OutputFileTest::replaceNeverKeepsAnExistingFile()
{
    OutputFile file;
    // Replace::Never: the name may be taken only if it is still free when the file is put in
    // place.
    QVERIFY(file.open(path("backup.sav"), OutputFile::Replace::Never));
    QVERIFY(writeFile(file, "mine"));
    QVERIFY(writeAll(path("backup.sav"), "theirs"));   // taken meanwhile
    // Commit fails with EEXIST; "theirs" stays and no temporary is left.
    QVERIFY(!file.commit());
    QCOMPARE(file.errorNumber(), EEXIST);
    QCOMPARE(readAll(path("backup.sav")), QByteArray("theirs"));
    QCOMPARE(entries(dir_->path()), QStringList{"backup.sav"});
}

// A file that must not replace anything tries one name after another, and can be taken back
// out of a name while it is still open; a name that no longer holds it is left alone.
void OutputFileTest::placedUnderTheFirstFreeNameAndWithdrawn()
{
    QVERIFY(writeAll(path("game.z64"), "theirs"));
    OutputFile file;
    QVERIFY(file.open(path("game.z64"), OutputFile::Replace::Never));
    QVERIFY(writeFile(file, "mine"));
    // A taken name fails with EEXIST but the file stays open for the next name.
    QVERIFY(!file.placeAs(path("game.z64")));
    QCOMPARE(file.errorNumber(), EEXIST);
    QVERIFY(file.isOpen());
    // While still open, the placed data is readable under its new name.
    QVERIFY(file.placeAs(path("game (2).z64")));
    QCOMPARE(readAll(path("game (2).z64")), QByteArray("mine"));

    // withdraw removes the name it placed.
    QVERIFY(file.withdraw());
    QVERIFY(!QFileInfo::exists(path("game (2).z64")));
    QVERIFY(file.placeAs(path("game (3).z64")));
    // Someone else's file in its place now: withdrawing leaves it.
    QVERIFY(QFile::rename(path("game (3).z64"), path("moved.z64")));
    QVERIFY(writeAll(path("game (3).z64"), "other"));
    // The name no longer holds this file, so withdraw returns false and leaves "other" alone.
    QVERIFY(!file.withdraw());
    QCOMPARE(readAll(path("game (3).z64")), QByteArray("other"));
    // Closes the file; the data stays where it was moved, so placement follows the file, not the
    // name.
    file.finishPlacement();
    QVERIFY(!file.isOpen());
    QCOMPARE(readAll(path("moved.z64")), QByteArray("mine"));
    QCOMPARE(readAll(path("game.z64")), QByteArray("theirs"));
    // The parentheses keep the commas in the braced list from splitting the QCOMPARE macro's
    // arguments.
    QCOMPARE(entries(dir_->path()), (QStringList{"game (3).z64", "game.z64", "moved.z64"}));
}

// Whatever holds the name (a file, a link, a link to nothing, a folder) stays as it was.
void OutputFileTest::renameWithoutReplacingKeepsWhatIsThere_data()
{
    QTest::addColumn<QString>("there");
    QTest::newRow("nothing") << "";
    QTest::newRow("file") << "file";
    QTest::newRow("link") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("folder") << "folder";
}

void OutputFileTest::renameWithoutReplacingKeepsWhatIsThere()
{
    QFETCH(QString, there);
    QVERIFY(writeAll(path("from"), "moved"));
    QVERIFY(writeAll(path("target"), "target"));
    if (there == "file")
        QVERIFY(writeAll(path("to"), "kept"));
    else if (there == "link")
        QVERIFY(QFile::link(path("target"), path("to")));
    else if (there == "dangling")
        QVERIFY(QFile::link(path("nowhere"), path("to")));
    else if (there == "folder")
        QVERIFY(QDir(dir_->path()).mkdir("to"));

    // The result is 0 or an errno value, compared with EEXIST below.
    const int result = rename_without_replacing(QFile::encodeName(path("from")),
                                                QFile::encodeName(path("to")));
    if (there.isEmpty()) {
        QCOMPARE(result, 0);
        QCOMPARE(readAll(path("to")), QByteArray("moved"));
        QVERIFY(!QFileInfo::exists(path("from")));
        return;
    }
    // Anything at the name, even a link to nothing, makes the rename fail.
    QCOMPARE(result, EEXIST);
    QCOMPARE(readAll(path("from")), QByteArray("moved"));
    // The link's target is untouched, so the rename did not follow the link.
    QCOMPARE(readAll(path("target")), QByteArray("target"));
    if (there == "file")
        QCOMPARE(readAll(path("to")), QByteArray("kept"));
    // The dangling link's target is never created.
    QVERIFY(!QFileInfo::exists(path("nowhere")));
}

// A dump's report: a link in its place is refused when the file is opened, and one that appears
// later is replaced itself; the file it names is never written.
void OutputFileTest::refusedLinkIsNeverWrittenThrough()
{
    QVERIFY(writeAll(path("game.z64"), "the dump"));
    QVERIFY(QFile::link(path("game.z64"), path("game.z64.txt")));
    OutputFile refused;
    // Links::Refuse with a link already at the name: open fails with ELOOP.
    QVERIFY(!refused.open(path("game.z64.txt"), OutputFile::Replace::Allowed,
                          OutputFile::Links::Refuse));
    QCOMPARE(refused.errorNumber(), ELOOP);

    QVERIFY(QFile::remove(path("game.z64.txt")));
    OutputFile report;
    QVERIFY(report.open(path("game.z64.txt"), OutputFile::Replace::Allowed,
                        OutputFile::Links::Refuse));
    QVERIFY(writeFile(report, "report"));
    // The link appears after open; commit replaces the link itself, which replacedEarlierFile
    // reports, and game.z64 keeps "the dump".
    QVERIFY(QFile::link(path("game.z64"), path("game.z64.txt")));   // meanwhile
    QVERIFY(report.commit());
    QVERIFY(report.replacedEarlierFile());
    QVERIFY(!QFileInfo(path("game.z64.txt")).isSymLink());
    QCOMPARE(readAll(path("game.z64.txt")), QByteArray("report"));
    QCOMPARE(readAll(path("game.z64")), QByteArray("the dump"));
}

// A default name: the dump and its report take the first copy whose two names are free when
// they are put in place; what appeared under a name meanwhile is kept, and no half pair is left.
void OutputFileTest::freeNamePairsPassOverWhatAppears_data()
{
    // Names created after the files were opened; "@": a link to nothing; "!": created once the
    // dump is in place, just before its report.
    QTest::addColumn<QStringList>("appearing");
    QTest::addColumn<QString>("expected");
    // In "several": game.z64 rules out copy 1, game (2).z64.txt rules out copy 2 because its pair
    // is incomplete, game (3).z64 rules out copy 3, so copy 4 is used.
    QTest::newRow("free") << QStringList{} << "game.z64";
    QTest::newRow("dump name taken") << QStringList{"game.z64"} << "game (2).z64";
    QTest::newRow("report name taken") << QStringList{"game.z64.txt"} << "game (2).z64";
    QTest::newRow("link to nothing") << QStringList{"@game.z64"} << "game (2).z64";
    QTest::newRow("report name taken at the last moment") << QStringList{"!game.z64.txt"}
                                                          << "game (2).z64";
    QTest::newRow("several") << QStringList{"game.z64", "game (2).z64.txt", "game (3).z64"}
                             << "game (4).z64";
}

void OutputFileTest::freeNamePairsPassOverWhatAppears()
{
    QFETCH(QStringList, appearing);
    QFETCH(QString, expected);
    const NumberedName name{dir_->path(), "game", ".z64"};
    const QString first = first_free_path(name, true);
    QCOMPARE(first, path("game.z64"));
    OutputFile dump;
    OutputFile report;
    // Both are opened before any name appears, so place_output has to cope with names taken later.
    QVERIFY(dump.open(first, OutputFile::Replace::Never, OutputFile::Links::Refuse));
    QVERIFY(report.open(dump_report_path(first), OutputFile::Replace::Never,
                        OutputFile::Links::Refuse));
    QVERIFY(writeFile(dump, "dump"));
    QStringList late;
    // A plain name is written as "theirs", "@" makes a link to nothing, and "!" is held back in
    // late.
    for (const QString &entry : appearing) {
        if (entry.startsWith('@'))
            QVERIFY(QFile::link(path("nowhere"), path(entry.mid(1))));
        else if (entry.startsWith('!'))
            late << entry.mid(1);
        else
            QVERIFY(writeAll(path(entry), "theirs"));
    }

    // place_output calls this with the dump's chosen path; the held-back names are written on the
    // first call only, since std::exchange empties late, and the report text is that path.
    const auto reportText = [&](const QString &at) {
        for (const QString &entry : std::exchange(late, {}))
            writeAll(path(entry), "theirs");
        return QFile::encodeName(at);
    };
    // name and first let place_output move on to numbered copies when the first pair is taken.
    const PlacedOutput placed = place_output(dump, &report, reportText, name, first);
    QVERIFY(placed.ok);
    QCOMPARE(placed.path, path(expected));
    QVERIFY(placed.reportProblem.isEmpty());
    QVERIFY(!placed.replacedEarlier);
    QCOMPARE(readAll(path(expected)), QByteArray("dump"));
    QCOMPARE(readAll(path(expected) + ".txt"), QFile::encodeName(path(expected)));
    // replaceInStrings also strips the markers inside appearing, which the loop below relies on.
    QStringList all = appearing.replaceInStrings(QRegularExpression("^[@!]"), "");
    all << expected << expected + ".txt";
    all.sort();
    // The exact listing proves that no half pair and no temporary remain.
    QCOMPARE(entries(dir_->path()), all);
    for (const QString &entry : appearing)
        if (QFileInfo(path(entry)).isFile())
            QCOMPARE(readAll(path(entry)), QByteArray("theirs"));
}

// A writer killed with SIGKILL while writing leaves no partial file: the temporary file has no
// name on file systems that allow it.
void OutputFileTest::killedWriterLeavesNothingBehind()
{
    // The pipe lets the parent kill the child only after it has opened the file and written its
    // block.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const QByteArray target = QFile::encodeName(path("game.z64"));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child leaves with _exit so the copied test process does not run its exit handling a
    // second time.
    if (child == 0) {
        OutputFile file;
        if (!file.open(QFile::decodeName(target)))
            ::_exit(1);
        // 1 << 20 bytes, one MiB.
        const QByteArray block(1 << 20, 'x');
        file.writeAt(0, reinterpret_cast<const uint8_t *>(block.constData()), block.size());
        (void)::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have ended by the signal, not through _exit(1) after a failed open.
    QVERIFY(WIFSIGNALED(status));
    // Neither the target nor any temporary exists.
    QCOMPARE(entries(dir_->path()), QStringList());
}

// On file systems without unnamed files a temporary carries its writer's pid; the next writer in
// that folder removes those whose process is gone, and leaves other files alone.
void OutputFileTest::staleTemporariesOfDeadProcessesAreRemoved()
{
    // A forked and reaped child gives a pid whose process is gone.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const QString dead = QStringLiteral(".n64-reader-%1-abcdefgh.tmp").arg(child);
    // The parent of the test process is running, so its temporary must stay.
    const QString alive = QStringLiteral(".n64-reader-%1-abcdefgh.tmp").arg(::getppid());
    QVERIFY(writeAll(path(dead), "left by a crash"));
    QVERIFY(writeAll(path(alive), "still being written"));
    // Shares the prefix but not the pid pattern, so it is not treated as a temporary.
    QVERIFY(writeAll(path(".n64-reader-notes.tmp"), "not ours"));

    OutputFile file;
    QVERIFY(file.open(path("new.z64")));
    // Checked right after open: the cleanup happens when a writer opens a file in the folder.
    QVERIFY(!QFile::exists(path(dead)));
    QVERIFY(QFile::exists(path(alive)));
    QVERIFY(QFile::exists(path(".n64-reader-notes.tmp")));
}

QTEST_GUILESS_MAIN(OutputFileTest)
#include "output_file_test.moc"
