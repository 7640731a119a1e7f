// The n64-reader program end to end: a dump through the FUSE virtual reader, found the way a
// user's reader is found, with the cartridge identified first.

#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <signal.h>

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
    void interruptStopsADump();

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
    QVERIFY2(QRegularExpression("Start dump rom...\nDump rom finish.\nReading the dump a second "
                                "time to check it...\nStable over two reads.\nCRC32: [0-9A-F]{8}, SHA-1: "
                                "[0-9A-F]{40}\nHeader checksum: MISMATCH [^\n]*\nWarning: the dump "
                                "differs from the known good dump of Asteroids Hyper 64 \\(USA\\)"
                                "[^\n]*\nDump complete but not verified: [^\n]*\n>Success!\n\n$")
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
    // Standard error is no terminal here: no progress line.
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(fileBytes(dir_.filePath("cart.n64")), bytesOf(rom_));
}

// Ctrl+C in the middle of a dump from a slow reader: the program stops after the transfer under
// way, fails, and leaves neither the file nor a temporary one.
void TestReaderToolFuse::interruptStopsADump()
{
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
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("N64_READER_VOLUMES"), slowMount);
    environment.insert(QStringLiteral("HOME"), work.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath("data"));
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(work.path());
    tool.start(QStringLiteral(N64_READER), {"dump", "cart.n64", "--rom-size", "32Mbit"});
    QVERIFY(tool.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("Start dump rom...") && tool.state() == QProcess::Running)
        tool.waitForReadyRead(200), out += tool.readAllStandardOutput();
    QCOMPARE(tool.state(), QProcess::Running);

    QCOMPARE(::kill(pid_t(tool.processId()), SIGINT), 0);
    QVERIFY(tool.waitForFinished(60000));

    out += tool.readAllStandardOutput();
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY2(out.contains("Dump cancelled: no file was written"), out.constData());
    QVERIFY2(out.endsWith(">Operation failure.\n\n"), out.constData());
    QCOMPARE(err, "n64-reader: interrupted: the operation stops after the current transfer\n");
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList());
}

QTEST_GUILESS_MAIN(TestReaderToolFuse)
#include "reader_tool_fuse_test.moc"
