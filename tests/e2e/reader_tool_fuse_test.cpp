// The n64-reader program end to end: a dump through the FUSE virtual reader, found the way a
// user's reader is found, with the cartridge identified first.

#include <QtTest>

#include <QDir>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <signal.h>
#include <sys/stat.h>

#include "sim/test_cart.h"
#include "tests/support/reader_process.h"

#ifndef N64_READER_SIM
#define N64_READER_SIM ""
#endif

namespace {


QByteArray bytesOf(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReaderToolFuse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dumpThroughTheVirtualReader();
    void interruptStopsADump_data();
    void interruptStopsADump();
    void unresponsiveScriptEndsBySignal_data();
    void unresponsiveScriptEndsBySignal();
    void fileNameBytesAreChecked();
    void readerStaysBusyAcrossNewInodeNumbers();
    void twoReadersDumpIntoOneFolderUnderDefaultNames();
    void noReaderSaysWhereItLooked_data();
    void noReaderSaysWhereItLooked();
    void datVerifiesADumpThroughTheVirtualReader();

private:
    QTemporaryDir dir_;
    QString mountPoint_;
    std::vector<uint8_t> rom_;
    QProcess sim_;
};

void TestReaderToolFuse::initTestCase()
{
    if (QByteArray(N64_READER_SIM).isEmpty())
        QSKIP("n64-reader-sim was not built: FUSE 3 development files are missing");
    if (!QFileInfo(QStringLiteral("/dev/fuse")).isWritable())
        QSKIP("FUSE cannot mount here: /dev/fuse is missing or not writable");

    QVERIFY(dir_.isValid());
    // A row of the cartridge table with a 4 MiB ROM and no save memory.
    sim::CartSpec cartSpec;
    cartSpec.size = 4 << 20;
    cartSpec.crc1 = 0xD1F7D8AB;
    cartSpec.crc2 = 0x293B0446;
    cartSpec.game_code = "NAHE";
    rom_ = sim::make_cart(cartSpec);
    QFile rom(dir_.filePath("cart.z64"));
    QVERIFY(rom.open(QIODevice::WriteOnly) && rom.write(bytesOf(rom_)) == qint64(rom_.size()));
    rom.close();
    mountPoint_ = dir_.filePath("reader");
    QVERIFY(QDir().mkpath(mountPoint_));

    const QString problem =
            readertest::startReaderProcess(sim_, {mountPoint_, "--rom", rom.fileName()});
    if (problem.startsWith(QLatin1String(readertest::kNoFusePrefix)))
        QSKIP(qPrintable(problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestReaderToolFuse::cleanupTestCase()
{
    readertest::stopReaderProcess(sim_, mountPoint_);
}

void TestReaderToolFuse::dumpThroughTheVirtualReader()
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("N64_READER_VOLUMES"), mountPoint_);
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(dir_.path());
    tool.start(QStringLiteral(N64_READER), {"dump", "cart.n64"});
    QVERIFY(tool.waitForFinished(120000));

    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 0, qPrintable(out + err));
    QVERIFY2(out.contains("Title: Asteroids Hyper 64 (USA)\n"), qPrintable(out));
    // The dump's checks before the result: the table's keys over the test cartridge's content.
    // Not proven by the table, the dump is read twice.
    QVERIFY2(QRegularExpression("\n\nStable over two reads.\nCRC32: [0-9A-F]{8}, SHA-1: "
                                "[0-9A-F]{40}\nHeader checksum: MISMATCH [^\n]*\nWarning: the dump "
                                "differs from the known good dump of 'Asteroids Hyper 64 \\(USA\\)'"
                                "[^\n]*\nExpected for [^\n]*\nUNVERIFIED: complete, not verified: "
                                "[^\n]*\n>Success!\n\n$")
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
    // The messages on standard error; it is no terminal here: no progress line.
    QCOMPARE(err, "Reading data from ROM to file:\n" + dir_.filePath("cart.n64")
                      + "\nStart dump rom...\nReading the dump a second time to check it...\n"
                        "Dump rom finish.\n");
    QCOMPARE(fileBytes(dir_.filePath("cart.n64")), bytesOf(rom_));
}

// The tool against the virtual reader at `mount`, in `work` (also its home), started.
void startTool(QProcess &tool, const QString &mount, const QString &work, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("N64_READER_VOLUMES"), mount);
    environment.insert(QStringLiteral("HOME"), work);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), work + "/data");
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(work);
    tool.start(QStringLiteral(N64_READER), arguments);
}

// Waits until standard error shows `text`; false when the tool ended first.
bool waitForError(QProcess &tool, QByteArray &err, const char *text)
{
    while (!err.contains(text) && tool.state() == QProcess::Running) {
        tool.waitForReadyRead(200);
        err += tool.readAllStandardError();
    }
    return err.contains(text);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Ctrl+C, SIGTERM or SIGHUP in the middle of a dump from a slow reader: the program stops after
// the transfer under way and ends with 128 + the signal; it writes no file, keeps an earlier
// one, and leaves no temporary file.
void TestReaderToolFuse::interruptStopsADump_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<bool>("earlier");
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGINT, earlier file") << int(SIGINT) << true;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
}

void TestReaderToolFuse::interruptStopsADump()
{
    QFETCH(int, signo);
    QFETCH(bool, earlier);
    const QString slowMount = dir_.filePath("slow-reader");
    QVERIFY(QDir().mkpath(slowMount));
    QProcess slowSim;
    // Unmounted however the case ends.
    const auto unmount = qScopeGuard([&] { readertest::stopReaderProcess(slowSim, slowMount); });
    const QString problem = readertest::startReaderProcess(
            slowSim, {slowMount, "--rom", dir_.filePath("cart.z64"), "--throttle", "1"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QTemporaryDir work;
    QVERIFY(work.isValid());
    if (earlier) {
        QFile file(work.filePath("cart.n64"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("an older dump") == 13);
    }
    QProcess tool;
    startTool(tool, slowMount, work.path(), {"dump", "cart.n64", "--rom-size", "32Mbit"});
    QVERIFY(tool.waitForStarted(10000));
    QByteArray err;
    QVERIFY2(waitForError(tool, err, "Start dump rom..."), err.constData());

    QCOMPARE(::kill(pid_t(tool.processId()), signo), 0);
    QVERIFY(tool.waitForFinished(60000));

    const QByteArray out = tool.readAllStandardOutput();
    err += tool.readAllStandardError();
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 128 + signo, err.constData());
    QCOMPARE(out, QByteArray());
    QVERIFY2(err.contains("n64-reader: interrupted: the operation stops after the current "
                          "transfer\n"),
             err.constData());
    QVERIFY2(err.endsWith(earlier ? "n64-reader: dump cancelled: no file was written; the earlier "
                                        + QFile::encodeName(work.filePath("cart.n64")) + " is kept\n"
                                  : QByteArray("n64-reader: dump cancelled: no file was written\n")),
             err.constData());
    QCOMPARE(entriesOf(work.path()), earlier ? QStringList{"cart.n64"} : QStringList());
    if (earlier)
        QCOMPARE(fileBytes(work.filePath("cart.n64")), QByteArray("an older dump"));
}

// A script that never answers the cancel: after a few seconds the tool says so and ends with
// the signal's code, leaving no temporary file; a second signal ends it at once.
void TestReaderToolFuse::unresponsiveScriptEndsBySignal_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<bool>("twice");
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGINT twice") << int(SIGINT) << true;
}

void TestReaderToolFuse::unresponsiveScriptEndsBySignal()
{
    QFETCH(int, signo);
    QFETCH(bool, twice);
    const QTemporaryDir work;
    QVERIFY(work.isValid());
    {
        QFile script(work.filePath("loop.nut"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("function cpu_dump(d, s, t) { while (true) {} }\n");
    }
    QVERIFY(QDir().mkpath(work.filePath("out")));
    QProcess tool;
    startTool(tool, mountPoint_, work.path(),
              {"dump", "out/cart.n64", "--rom-size", "32Mbit", "--script", "loop.nut"});
    QVERIFY(tool.waitForStarted(10000));
    QByteArray err;
    QVERIFY2(waitForError(tool, err, "Start dump rom..."), err.constData());

    QCOMPARE(::kill(pid_t(tool.processId()), signo), 0);
    QVERIFY2(waitForError(tool, err, "interrupted"), err.constData());
    if (twice)
        QCOMPARE(::kill(pid_t(tool.processId()), signo), 0);
    QVERIFY(tool.waitForFinished(60000));

    err += tool.readAllStandardError();
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 128 + signo);
    QVERIFY2(err.endsWith(twice ? "n64-reader: stopped at once; no file was written\n"
                                : "n64-reader: the script does not respond; stopping; no file "
                                  "was written\n"),
             err.constData());
    QCOMPARE(tool.readAllStandardOutput(), QByteArray());
    QCOMPARE(entriesOf(work.filePath("out")), QStringList());
}

// A virtual reader serving the test cartridge at `mount` at `mbps`; stopped with the object.
class SlowReader {
public:
    SlowReader(const QString &mount, const QString &rom, const QString &mbps) : mount_(mount)
    {
        QDir().mkpath(mount);
        problem_ = readertest::startReaderProcess(sim_, {mount, "--rom", rom, "--throttle", mbps});
    }
    ~SlowReader() { readertest::stopReaderProcess(sim_, mount_); }
    const QString &problem() const { return problem_; }
    pid_t pid() const { return pid_t(sim_.processId()); }

private:
    QString mount_;
    QProcess sim_;
    QString problem_;
};

// A second dump while one runs, after the kernel has given the reader's files new inode numbers
// (as a FAT volume does when its inodes leave the cache): the reader is still reserved, and the
// second dump says so and does nothing.
void TestReaderToolFuse::readerStaysBusyAcrossNewInodeNumbers()
{
    const SlowReader reader(dir_.filePath("busy-reader"), dir_.filePath("cart.z64"), "2");
    QVERIFY2(reader.problem().isEmpty(), qPrintable(reader.problem()));
    const QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess first;
    startTool(first, dir_.filePath("busy-reader"), work.path(),
              {"dump", "first.z64", "--rom-size", "32Mbit", "--single-pass"});
    QVERIFY(first.waitForStarted(10000));
    QByteArray firstErr;
    QVERIFY2(waitForError(first, firstErr, "Start dump rom..."), firstErr.constData());
    const QString marker = dir_.filePath("busy-reader/K-DRIVER.DMP");
    struct stat old {};
    QCOMPARE(::stat(QFile::encodeName(marker).constData(), &old), 0);
    QCOMPARE(::kill(reader.pid(), SIGUSR1), 0);
    struct stat renumbered {};
    QTRY_VERIFY(::stat(QFile::encodeName(marker).constData(), &renumbered) == 0
                && renumbered.st_ino != old.st_ino);

    QProcess second;
    startTool(second, dir_.filePath("busy-reader"), work.path(),
              {"dump", "second.z64", "--rom-size", "32Mbit", "--single-pass"});
    QVERIFY(second.waitForFinished(60000));
    const QByteArray secondErr = second.readAllStandardError();
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(secondErr.contains("The reader is busy"), secondErr.constData());
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(fileBytes(work.filePath("first.z64")), bytesOf(rom_));
    QVERIFY(!QFileInfo::exists(work.filePath("second.z64")));
}

// Two readers dump the same cartridge into one folder at once, both under the name the
// cartridge gives: both files are kept, the second under " (2)", each with its own report, and
// each JSON report names its own file.
void TestReaderToolFuse::twoReadersDumpIntoOneFolderUnderDefaultNames()
{
    const SlowReader one(dir_.filePath("reader-one"), dir_.filePath("cart.z64"), "6");
    const SlowReader two(dir_.filePath("reader-two"), dir_.filePath("cart.z64"), "6");
    QVERIFY2(one.problem().isEmpty() && two.problem().isEmpty(), qPrintable(one.problem()));
    const QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess tools[2];
    startTool(tools[0], dir_.filePath("reader-one"), work.path(), {"dump", "--json"});
    startTool(tools[1], dir_.filePath("reader-two"), work.path(), {"dump", "--json"});
    QStringList files;
    for (QProcess &tool : tools) {
        QVERIFY(tool.waitForFinished(120000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        const QJsonObject report = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        files << report.value("path").toString();
    }
    files.sort();
    const QString dump = work.filePath("Asteroids Hyper 64 (USA).z64");
    const QString copy = work.filePath("Asteroids Hyper 64 (USA) (2).z64");
    QCOMPARE(files, (QStringList{copy, dump}));
    QCOMPARE(fileBytes(dump), bytesOf(rom_));
    QCOMPARE(fileBytes(copy), bytesOf(rom_));
    QVERIFY(fileBytes(dump + ".txt").startsWith("File: Asteroids Hyper 64 (USA).z64\n"));
    QVERIFY(fileBytes(copy + ".txt").startsWith("File: Asteroids Hyper 64 (USA) (2).z64\n"));
}

// A FILE whose bytes are not UTF-8 cannot reach the file system unchanged: the tool refuses it
// before it does anything, naming its bytes.
void TestReaderToolFuse::fileNameBytesAreChecked()
{
    const QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("N64_READER_VOLUMES"), mountPoint_);
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(work.path());
    // The shell passes the byte 0xFF as it is.
    tool.start(QStringLiteral("/bin/sh"),
               {"-c", "exec \"$0\" dump \"$(printf 'a\\377.z64')\" --rom-size 32Mbit",
                QStringLiteral(N64_READER)});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 2);
    QCOMPARE(tool.readAllStandardError(),
             QByteArray("n64-reader: the argument 'a\\xFF.z64' is not valid UTF-8; file names "
                        "must be, so that their bytes reach the file system unchanged: rename "
                        "the file\n"));
    QCOMPARE(entriesOf(work.path()), QStringList());
}

// Without a reader, the tool names the volumes it searched, the folder N64_READER_VOLUMES
// names first, and how to point it at a reader; on standard error, after the failure.
void TestReaderToolFuse::noReaderSaysWhereItLooked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("failure");
    QTest::newRow("info") << QStringList{"info"} << "Can not found dump device.";
    QTest::newRow("dump") << QStringList{"dump", "x.z64", "--rom-size", "32Mbit"}
                          << "Can not found device.";
}

void TestReaderToolFuse::noReaderSaysWhereItLooked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, failure);
    const QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcess tool;
    startTool(tool, work.filePath("no-reader-here"), work.path(), arguments);
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 1);
    QCOMPARE(tool.readAllStandardOutput(), QByteArray());
    const QStringList err = QString::fromUtf8(tool.readAllStandardError()).split('\n');
    // After the failure (and a dump's summary line): where it looked and how to name a reader.
    int at = err.indexOf(failure);
    if (at >= 0 && at + 1 < err.size() && err.at(at + 1).startsWith("FAILED"))
        ++at;
    QVERIFY2(at >= 0 && at + 2 < err.size(), qPrintable(err.join('\n')));
    QVERIFY2(err.at(at + 1).startsWith("Searched for the reader in: " + work.filePath("no-reader-here")),
             qPrintable(err.at(at + 1)));
    QCOMPARE(err.at(at + 2),
             "If the reader is mounted elsewhere, choose its folder in the window (File > Choose reader "
             "folder...), which n64-reader reads too, or name it: N64_READER_VOLUMES=/path/to/reader "
             "(searched before the chosen folder).");
}

// A DAT in the clrmamepro text form, added with dat add, verifies a dump through the mounted
// virtual reader: the verdict names it, the dump takes its game's name, and the report gives the
// expected hashes beside the actual ones.
void TestReaderToolFuse::datVerifiesADumpThroughTheVirtualReader()
{
    const QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray crc = QByteArray::number(sim::crc32(rom_.data(), rom_.size()), 16)
                               .rightJustified(8, '0');
    const QByteArray sha1 =
        QCryptographicHash::hash(bytesOf(rom_), QCryptographicHash::Sha1).toHex();
    const QByteArray game = "Asteroids Hyper 64 (USA) (Test Revision)";
    QFile dat(work.filePath("n64.dat"));
    QVERIFY(dat.open(QIODevice::WriteOnly));
    dat.write("clrmamepro (\n\tname \"Nintendo - Nintendo 64 (BigEndian)\"\n\tversion "
              "\"2026.08.01\"\n)\n\ngame (\n\tname \"" + game + "\"\n\trom ( name \"" + game
              + ".z64\" size " + QByteArray::number(qulonglong(rom_.size())) + " crc " + crc
              + " sha1 " + sha1 + " serial \"NUS-NAHE-USA\" )\n)\n");
    dat.close();
    QProcess add;
    startTool(add, mountPoint_, work.path(), {"dat", "add", dat.fileName()});
    QVERIFY(add.waitForFinished(60000));
    QVERIFY2(add.exitCode() == 0, add.readAllStandardError().constData());

    QProcess tool;
    startTool(tool, mountPoint_, work.path(), {"dump", "--json"});
    QVERIFY(tool.waitForFinished(120000));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    const QJsonObject report = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    const QString written = work.filePath(QString::fromLatin1(game) + ".z64");
    QCOMPARE(report.value("verdict").toString(), QStringLiteral("VERIFIED"));
    QCOMPARE(report.value("summary").toString(),
             "VERIFIED: Nintendo - Nintendo 64 (BigEndian) 2026.08.01, '" + QString::fromLatin1(game)
                 + "'; read once.");
    QCOMPARE(report.value("path").toString(), written);
    QCOMPARE(fileBytes(written), bytesOf(rom_));
    QVERIFY(fileBytes(written + ".txt")
                .contains("\nExpected for '" + game
                          + "' (Nintendo - Nintendo 64 (BigEndian) 2026.08.01): CRC32 "
                          + crc.toUpper() + ", SHA-1 " + sha1.toUpper() + "\nActual: CRC32 "
                          + crc.toUpper() + ", SHA-1 " + sha1.toUpper() + "\n"));
}

QTEST_GUILESS_MAIN(TestReaderToolFuse)
#include "reader_tool_fuse_test.moc"
