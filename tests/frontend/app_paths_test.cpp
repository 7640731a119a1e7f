// Where the programs look for the operation script and keep the user's files, and the move of the
// save backups out of the folder earlier versions used.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/app_paths.h"

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestAppPaths : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void xdgFolders_data();
    void xdgFolders();
    void scriptLookup_data();
    void scriptLookup();
    void oldBackupFolderIsWhereQtPutIt();
    void migrationMovesEverything();
    void migrationNeverOverwrites();
    void migrationWithoutOldFolderDoesNothing();
    void migrationKeepsTheOldFolderWhenTheNewOneCannotBeMade();
    void homeFolderWithoutHome_data();
    void homeFolderWithoutHome();
    void noHomeFolderAnywhere();
    void migrationBetweenFoldersThatAreOne_data();
    void migrationBetweenFoldersThatAreOne();
    void migrationLeavesOneFileUnderTwoNames_data();
    void migrationLeavesOneFileUnderTwoNames();
    void migrationAcrossFileSystemsCopiesFirst();

private:
    QString oldBackups() const { return data_ + "/Dummy Project/Dummy name/backups"; }
    QString newBackups() const { return data_ + "/n64-reader/backups"; }

    QScopedPointer<QTemporaryDir> home_;
    QString data_;
};

void TestAppPaths::init()
{
    home_.reset(new QTemporaryDir);
    QVERIFY(home_->isValid());
    qputenv("HOME", home_->path().toLocal8Bit());
    data_ = home_->filePath("data");
    qputenv("XDG_DATA_HOME", data_.toLocal8Bit());
    for (const char *variable : {"XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        qunsetenv(variable);
}

void TestAppPaths::cleanup()
{
    home_.reset();
}

// Each variable: unset, empty and relative fall back to the default under the home folder.
void TestAppPaths::xdgFolders_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");   // "~" stands for the home folder

    const struct {
        const char *variable;
        const char *fallback;
    } folders[] = {{"XDG_DATA_HOME", "~/.local/share/n64-reader"},
                   {"XDG_STATE_HOME", "~/.local/state/n64-reader"},
                   {"XDG_CONFIG_HOME", "~/.config/n64-reader"}};
    for (const auto &f : folders) {
        const QString fallback = QString::fromLatin1(f.fallback);
        const auto row = [&](const char *name) {
            return &(QTest::addRow("%s %s", f.variable, name) << QByteArray(f.variable) << fallback);
        };
        *row("unset") << false << QByteArray() << fallback;
        *row("empty") << true << QByteArray() << fallback;
        *row("relative") << true << QByteArray("relative/base") << fallback;
        *row("dot-relative") << true << QByteArray("./base") << fallback;
        *row("absolute") << true << QByteArray("/srv/base") << QString("/srv/base/n64-reader");
        *row("absolute, untidy") << true << QByteArray("/srv//base/") << QString("/srv/base/n64-reader");
    }
}

void TestAppPaths::xdgFolders()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, set);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    if (set)
        qputenv(variable.constData(), value);
    else
        qunsetenv(variable.constData());
    expected.replace(QLatin1Char('~'), QDir::homePath());

    const QString actual = variable == "XDG_DATA_HOME"    ? data_dir()
                           : variable == "XDG_STATE_HOME" ? state_dir()
                                                          : config_dir();
    QCOMPARE(actual, expected);
    if (variable == "XDG_DATA_HOME")
        QCOMPARE(backup_dir(), expected + "/backups");
}

// A program folder with the script beside it (build tree), in the installed place, in both, or
// in neither. The result is a clean path, with no "..", so that messages show it plainly.
void TestAppPaths::scriptLookup_data()
{
    QTest::addColumn<QStringList>("scripts");   // files to create under the tree
    QTest::addColumn<QString>("expected");

    const QString beside = "bin/mapper/n64.nut";
    const QString installed = "share/n64-reader/mapper/n64.nut";
    QTest::newRow("build tree") << QStringList{beside} << beside;
    QTest::newRow("installed") << QStringList{installed} << installed;
    QTest::newRow("both: beside the program wins") << QStringList{beside, installed} << beside;
    // Neither: the place the tree is laid out for, for the message that names the missing file.
    QTest::newRow("neither, build tree") << QStringList{} << beside;
    QTest::newRow("neither, installed tree") << QStringList{"share/n64-reader/README"} << installed;
    QTest::newRow("a folder named n64.nut is no script")
            << QStringList{"bin/mapper/n64.nut/x", installed} << installed;
}

void TestAppPaths::scriptLookup()
{
    QFETCH(QStringList, scripts);
    QFETCH(QString, expected);
    const QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(QDir().mkpath(tree.filePath("bin")));
    for (const QString &script : scripts)
        QVERIFY(writeFile(tree.filePath(script), "// script\n"));

    QCOMPARE(mapper_script_path(tree.filePath("bin")), tree.filePath(expected));
    // The program folder as applicationDirPath() gives it never ends in a slash; one that does
    // makes no difference.
    QCOMPARE(mapper_script_path(tree.filePath("bin") + "/"), tree.filePath(expected));
}

// The folder the save backups went to: Qt's application data folder under the names the
// programs set.
void TestAppPaths::oldBackupFolderIsWhereQtPutIt()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Dummy Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Dummy name"));
    QCOMPARE(old_backup_dir(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/backups");
    QCOMPARE(old_backup_dir(), oldBackups());
}

void TestAppPaths::migrationMovesEverything()
{
    const QByteArray first("first backup\0\xff", 14);
    QVERIFY(writeFile(oldBackups() + "/2024-01-02 Title.sav", first));
    QVERIFY(writeFile(oldBackups() + "/.hidden.sav", "hidden"));
    QVERIFY(writeFile(oldBackups() + "/same.sav", "same bytes"));
    QVERIFY(writeFile(newBackups() + "/same.sav", "same bytes"));   // moved earlier, say
    QVERIFY(writeFile(newBackups() + "/newer.sav", "newer"));

    const BackupMigration result = migrate_old_backups();
    QCOMPARE(result.from, oldBackups());
    QCOMPARE(result.to, newBackups());
    QCOMPARE(result.moved, 3);
    QCOMPARE(result.failures, QStringList());
    QVERIFY(result.oldFolderRemoved);
    QVERIFY(result.summary().startsWith("Moved 3 save backup(s) from "));

    QCOMPARE(filesIn(newBackups()),
             (QStringList{".hidden.sav", "2024-01-02 Title.sav", "newer.sav", "same.sav"}));
    QCOMPARE(readFile(newBackups() + "/2024-01-02 Title.sav"), first);
    QCOMPARE(readFile(newBackups() + "/.hidden.sav"), QByteArray("hidden"));
    QCOMPARE(readFile(newBackups() + "/newer.sav"), QByteArray("newer"));
    // The old folder and its emptied parents are gone; the data folder stays.
    QVERIFY(!QFileInfo::exists(data_ + "/Dummy Project"));
    QCOMPARE(filesIn(data_), QStringList{"n64-reader"});

    // The next start finds nothing to do.
    const BackupMigration again = migrate_old_backups();
    QVERIFY(again.nothingToDo());
    QCOMPARE(again.summary(), QString());
}

// A name already taken by a different file, and an entry that is no plain file, stay in the old
// folder; the rest moves, and the old folder is kept with what is left.
void TestAppPaths::migrationNeverOverwrites()
{
    QVERIFY(writeFile(oldBackups() + "/taken.sav", "old content"));
    QVERIFY(writeFile(newBackups() + "/taken.sav", "new content"));
    QVERIFY(writeFile(oldBackups() + "/free.sav", "free"));
    QVERIFY(writeFile(oldBackups() + "/folder/inside.sav", "inside"));
    QVERIFY(QFile::link(oldBackups() + "/free.sav", oldBackups() + "/link.sav"));

    const BackupMigration result = migrate_old_backups();
    QCOMPARE(result.moved, 1);
    QCOMPARE(result.failures.size(), 3);
    QVERIFY2(result.failures.filter(QRegularExpression("^taken.sav: .+")).size() == 1,
             qPrintable(result.failures.join('\n')));
    QVERIFY(!result.oldFolderRemoved);
    QVERIFY2(result.summary().contains("left 3 behind"), qPrintable(result.summary()));

    QCOMPARE(readFile(newBackups() + "/taken.sav"), QByteArray("new content"));
    QCOMPARE(readFile(oldBackups() + "/taken.sav"), QByteArray("old content"));
    QCOMPARE(readFile(newBackups() + "/free.sav"), QByteArray("free"));
    QCOMPARE(readFile(oldBackups() + "/folder/inside.sav"), QByteArray("inside"));
    QCOMPARE(filesIn(oldBackups()), (QStringList{"folder", "link.sav", "taken.sav"}));
    QCOMPARE(filesIn(newBackups()), (QStringList{"free.sav", "taken.sav"}));
}

void TestAppPaths::migrationWithoutOldFolderDoesNothing()
{
    const BackupMigration result = migrate_old_backups();
    QVERIFY(result.nothingToDo());
    QVERIFY(!QFileInfo::exists(data_dir()));
}

// A file where the new folder should be: nothing moves and nothing is lost.
void TestAppPaths::migrationKeepsTheOldFolderWhenTheNewOneCannotBeMade()
{
    QVERIFY(writeFile(oldBackups() + "/a.sav", "a"));
    QVERIFY(writeFile(data_dir(), "in the way"));

    const BackupMigration result = migrate_old_backups();
    QCOMPARE(result.moved, 0);
    QCOMPARE(result.failures.size(), 1);
    QVERIFY(!result.oldFolderRemoved);
    QCOMPARE(readFile(oldBackups() + "/a.sav"), QByteArray("a"));
    QCOMPARE(readFile(data_dir()), QByteArray("in the way"));
}

// HOME unset, empty, relative or "/": the home folder is the password database's, never the
// root or the current folder.
void TestAppPaths::homeFolderWithoutHome_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("home");
    QTest::newRow("unset") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("relative") << true << QByteArray("relative/home");
    QTest::newRow("root") << true << QByteArray("/");
}

void TestAppPaths::homeFolderWithoutHome()
{
    QFETCH(bool, set);
    QFETCH(QByteArray, home);
    const struct passwd *entry = ::getpwuid(::getuid());
    if (!entry || QByteArray(entry->pw_dir) == "/" || !QByteArray(entry->pw_dir).startsWith('/'))
        QSKIP("this user has no home folder in the password database");
    const QString recorded = QDir::cleanPath(QFile::decodeName(entry->pw_dir));
    if (set)
        qputenv("HOME", home);
    else
        qunsetenv("HOME");
    qunsetenv("XDG_DATA_HOME");

    QCOMPARE(home_dir(), recorded);
    QCOMPARE(data_dir(), recorded + "/.local/share/n64-reader");
    QCOMPARE(state_dir(), recorded + "/.local/state/n64-reader");
    QCOMPARE(config_dir(), recorded + "/.config/n64-reader");
    QCOMPARE(old_backup_dir(), recorded + "/.local/share/Dummy Project/Dummy name/backups");
}

// A user the password database does not know, and no usable HOME: there are no folders, so
// nothing is kept, and the migration does nothing (as a user without an entry, in a child).
void TestAppPaths::noHomeFolderAnywhere()
{
    if (::geteuid() != 0)
        QSKIP("needs root to become a user without a password entry");
    uid_t unknown = 54321;
    while (::getpwuid(unknown))
        ++unknown;
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        qunsetenv("HOME");
        for (const char *variable : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            qunsetenv(variable);
        const bool none = ::setuid(unknown) == 0 && home_dir().isEmpty() && data_dir().isEmpty()
            && state_dir().isEmpty() && config_dir().isEmpty() && backup_dir().isEmpty()
            && old_backup_dir().isEmpty() && migrate_old_backups().nothingToDo();
        ::_exit(none ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// The old and the new folder are one folder through a link, either way: every backup stays,
// and nothing is said to have moved.
void TestAppPaths::migrationBetweenFoldersThatAreOne_data()
{
    QTest::addColumn<bool>("newIsTheLink");
    QTest::newRow("new folder links to the old") << true;
    QTest::newRow("old folder links to the new") << false;
}

void TestAppPaths::migrationBetweenFoldersThatAreOne()
{
    QFETCH(bool, newIsTheLink);
    const QString real = newIsTheLink ? oldBackups() : newBackups();
    const QString link = newIsTheLink ? newBackups() : oldBackups();
    QVERIFY(writeFile(real + "/a.sav", "a"));
    QVERIFY(writeFile(real + "/b.sav", "b"));
    QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
    QVERIFY(QFile::link(real, link));

    const BackupMigration result = migrate_old_backups();
    QCOMPARE(result.moved, 0);
    QCOMPARE(result.failures, QStringList());
    QCOMPARE(result.summary(), QString());
    QCOMPARE(filesIn(real), (QStringList{"a.sav", "b.sav"}));
    QCOMPARE(readFile(real + "/a.sav"), QByteArray("a"));
    QCOMPARE(readFile(link + "/b.sav"), QByteArray("b"));
}

// A name in the new folder that reaches the old file itself (a hard link, or a link to it)
// is no copy of it: the old file stays, and the summary names it.
void TestAppPaths::migrationLeavesOneFileUnderTwoNames_data()
{
    QTest::addColumn<bool>("hardLink");
    QTest::newRow("hard link") << true;
    QTest::newRow("symbolic link") << false;
}

void TestAppPaths::migrationLeavesOneFileUnderTwoNames()
{
    QFETCH(bool, hardLink);
    QVERIFY(writeFile(oldBackups() + "/game\nname.sav", "only copy"));
    QVERIFY(QDir().mkpath(newBackups()));
    const QByteArray source = QFile::encodeName(oldBackups() + "/game\nname.sav");
    const QByteArray target = QFile::encodeName(newBackups() + "/game\nname.sav");
    QCOMPARE(hardLink ? ::link(source, target) : ::symlink(source, target), 0);

    const BackupMigration result = migrate_old_backups();
    QCOMPARE(result.moved, 0);
    QCOMPARE(result.failures,
             QStringList{"game\\nname.sav: it is the same file as " + newBackups()
                         + "/game\\nname.sav"});
    QVERIFY(result.summary().contains("left 1 behind: game\\nname.sav"));
    QCOMPARE(readFile(oldBackups() + "/game\nname.sav"), QByteArray("only copy"));
    QCOMPARE(readFile(newBackups() + "/game\nname.sav"), QByteArray("only copy"));
}

// The new folder on another file system: each backup is copied, synced and compared before
// the old one goes.
void TestAppPaths::migrationAcrossFileSystemsCopiesFirst()
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/n64-reader-test-XXXXXX"));
    QVERIFY(QDir().mkpath(data_));
    struct stat here {};
    struct stat there {};
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(data_), &here) != 0
        || ::stat(QFile::encodeName(elsewhere.path()), &there) != 0 || here.st_dev == there.st_dev)
        QSKIP("no second file system to move across");
    QVERIFY(QFile::link(elsewhere.path(), data_ + "/n64-reader"));
    QVERIFY(writeFile(oldBackups() + "/a.sav", "a backup"));
    QVERIFY(writeFile(oldBackups() + "/same.sav", "same"));
    QVERIFY(writeFile(newBackups() + "/same.sav", "same"));

    const BackupMigration result = migrate_old_backups();
    QCOMPARE(result.failures, QStringList());
    QCOMPARE(result.moved, 2);
    QCOMPARE(readFile(elsewhere.path() + "/backups/a.sav"), QByteArray("a backup"));
    QCOMPARE(filesIn(elsewhere.path() + "/backups"), (QStringList{"a.sav", "same.sav"}));
    QVERIFY(result.oldFolderRemoved);
}

QTEST_GUILESS_MAIN(TestAppPaths)
#include "app_paths_test.moc"
