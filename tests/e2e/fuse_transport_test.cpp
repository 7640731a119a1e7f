/*
 * Runs the client transport end to end against the n64-reader-sim program, which mounts a
 * simulated reader through FUSE. The tests skip when the simulator was not built or /dev/fuse
 * cannot be used. initTestCase writes a cartridge image and a save file into a temporary
 * directory, starts the simulator on a mount point, and points find_device at it through
 * N64_READER_VOLUMES. The slots run in declaration order and share that process:
 * saveWriteReachesSaveMemory records what it wrote in writtenSave_, and
 * stopsCleanlyAndKeepsTheSave terminates the process and checks the save file. Later tests start
 * simulator processes of their own on other mount points.
 */
#include <QElapsedTimer>
#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "device/aligned_buffer.h"
#include "device/cart_bus.h"
#include "device/reader_lock.h"
#include "device/transport.h"
#include "sim/test_cart.h"
#include "tests/support/reader_process.h"

using readertest::kNoFusePrefix;
using readertest::startReaderProcess;
using readertest::stopReaderProcess;

#ifndef N64_READER_SIM
// An empty path means the simulator was not built, and initTestCase then skips the whole test.
#define N64_READER_SIM ""
#endif

namespace {

// 5 MiB plus 4096 bytes, so that the last read in romReadsBackEqualToTheImage can run past the ROM
// end into open bus.
constexpr uint32_t kRomSize = 5 * 1024 * 1024 + 4096;
constexpr uint32_t kSaveSize = 32768;
const char kLabel[] = "E2E READER";
const char kFirmware[] = "E2E FIRMWARE 1.2";

QByteArray bytesOf(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// A fixed fill that differs by seed: byte i is i*31 + seed + i/1024, truncated to 8 bits, so seed
// 5 starts 5, 36, 67. The i >> 10 term keeps each 1 KiB from repeating the same 256-byte cycle.
std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 10));
    return bytes;
}

bool writeFile(const QString &path, const std::vector<uint8_t> &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytesOf(bytes)) == qint64(bytes.size());
}

// Looks for the canonical path between spaces in /proc/self/mountinfo, where fields are separated
// by spaces; an unreadable file counts as not mounted.
bool isMounted(const QString &path)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = " " + QDir(path).canonicalPath().toUtf8() + " ";
    return mounts.readAll().contains(needle);
}

} // namespace

class FuseTransportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readerFoundThroughEnvironment();
    void lockOutlastsNewInodeNumbers();
    void romReadsBackEqualToTheImage();
    void saveWriteReachesSaveMemory();
    void stopsCleanlyAndKeepsTheSave();
    void refusesBadStarts_data();
    void refusesBadStarts();
    void faultsReachTheClient();
    void flashSaveAndRomMirrorReachTheClient();
    void cartridgeFaultOptions_data();
    void cartridgeFaultOptions();
    void refusesBadOptions_data();
    void refusesBadOptions();

private:
    // These are the arguments shared by initTestCase and refusesBadStarts; the save is always
    // savePath_.
    QStringList simArguments(const QString &mountPoint, const QString &rom) const;

    QTemporaryDir dir_;
    QString mountPoint_;
    QString savePath_;
    std::vector<uint8_t> rom_;
    std::vector<uint8_t> writtenSave_;
    // The simulator started in initTestCase runs until stopsCleanlyAndKeepsTheSave terminates it.
    QProcess sim_;
};

QStringList FuseTransportTest::simArguments(const QString &mountPoint, const QString &rom) const
{
    return {mountPoint, "--rom", rom, "--save", savePath_, "--label", kLabel,
            "--firmware", kFirmware};
}

void FuseTransportTest::initTestCase()
{
    if (QByteArray(N64_READER_SIM).isEmpty())
        QSKIP("n64-reader-sim was not built: FUSE 3 development files are missing");
    if (!QFileInfo(QStringLiteral("/dev/fuse")).isWritable())
        QSKIP("FUSE cannot mount here: /dev/fuse is missing or not writable");

    QVERIFY(dir_.isValid());
    sim::CartSpec cartSpec;
    cartSpec.size = kRomSize;
    rom_ = sim::make_cart(cartSpec);
    QVERIFY(writeFile(dir_.filePath("cart.z64"), rom_));
    savePath_ = dir_.filePath("cart.sav");
    QVERIFY(writeFile(savePath_, pattern(kSaveSize, 5)));
    mountPoint_ = dir_.filePath("reader");
    QVERIFY(QDir().mkpath(mountPoint_));

    // A message that starts with kNoFusePrefix means FUSE cannot be used here and skips the test;
    // any other non-empty message is a failure.
    const QString problem =
            startReaderProcess(sim_, simArguments(mountPoint_, dir_.filePath("cart.z64")));
    if (problem.startsWith(QLatin1String(kNoFusePrefix)))
        QSKIP(qPrintable(problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(isMounted(mountPoint_));
    // find_device searches the volumes this variable lists, as readerFoundThroughEnvironment
    // checks.
    qputenv("N64_READER_VOLUMES", QFile::encodeName(mountPoint_));
}

void FuseTransportTest::cleanupTestCase()
{
    stopReaderProcess(sim_, mountPoint_);
    qunsetenv("N64_READER_VOLUMES");
}

void FuseTransportTest::readerFoundThroughEnvironment()
{
    QVERIFY(find_device("c:"));
    QCOMPARE(QString::fromStdString(device_session().drive_root), mountPoint_);
    char text[20];
    get_device_label(text);
    QCOMPARE(QByteArray(text), QByteArray(kLabel));
    get_device_firmware(text);
    QCOMPARE(QByteArray(text), QByteArray(kFirmware));
}

// The kernel may drop the marker's inode from its cache at any time, and a FAT volume numbers
// it anew when it reads it back in. The reader stays reserved all the same, for this process
// and for another one.
void FuseTransportTest::lockOutlastsNewInodeNumbers()
{
    const std::string root = mountPoint_.toStdString();
    const std::string marker = root + "/K-DRIVER.DMP";
    struct stat before {};
    QCOMPARE(::stat(marker.c_str(), &before), 0);
    ReaderLock held = ReaderLock::try_lock(root);
    QVERIFY(held.held());

    // After SIGUSR1 the marker must show a new inode number; QTRY_VERIFY polls until st_ino
    // differs from before.
    QCOMPARE(::kill(pid_t(sim_.processId()), SIGUSR1), 0);
    struct stat after {};
    QTRY_VERIFY(::stat(marker.c_str(), &after) == 0 && after.st_ino != before.st_ino);

    // Busy both here and in a forked child shows that the lock is not tied to the inode number
    // seen when it was taken.
    QCOMPARE(ReaderLock::try_lock(root).state(), ReaderLock::State::Busy);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(ReaderLock::try_lock(root).state() == ReaderLock::State::Busy ? 0 : 1);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    held.release();
    QVERIFY(ReaderLock::try_lock(root).held());
}

void FuseTransportTest::romReadsBackEqualToTheImage()
{
    QVERIFY(find_device("c:"));
    // session_start returns 512 on a working reader; faultsReachTheClient shows that it returns 0
    // when commands fail.
    QCOMPARE(session_start(), 512u);
    // As the Info command does it: a short read, back to the start, the header area.
    AlignedBuffer header(8192);
    const CartIoRoutines cart = cart_bus_routines();
    QCOMPARE(cart.read(0, header.data(), 512), 512u);
    QCOMPARE(cart.set_address(kCartRomBase), 512u);
    QCOMPARE(cart.read(0, header.data(), 8192), 8192u);
    QVERIFY(std::equal(header.data(), header.data() + 8192, rom_.begin()));

    // Then one large read (the kernel splits it up), a middle one and a short one, each
    // continuing where the bus stopped; a short read takes 1024 bytes off the bus. The last
    // read runs past the end of the ROM into open bus.
    AlignedBuffer buffer(4u << 20);
    // bus tracks the ROM offset where the next read starts, which is 8192 after the header read.
    uint32_t bus = 8192;
    for (const uint32_t length : {4u << 20, 256u << 10, 1000u}) {
        QCOMPARE(cart_read(kCartRomBase, buffer.data(), length), length);
        QVERIFY2(std::equal(buffer.data(), buffer.data() + length, rom_.begin() + bus),
                 qPrintable(QString::number(length)));
        // Reads of 1024 bytes or more advance the bus by their length, while 1000 still takes
        // 1024: 8192 + 4194304 + 262144 + 1024 = 4465664.
        bus += std::max(length, 1024u);
    }
    // 5246976 - 4465664 = 781312 ROM bytes remain; the two extra bytes come from past the end.
    const uint32_t tail = kRomSize - bus;
    QCOMPARE(cart_read(kCartRomBase, buffer.data(), tail + 2), tail + 2);
    QVERIFY(std::equal(buffer.data(), buffer.data() + tail, rom_.begin() + bus));
    // The word at 0x10000000 + kRomSize reads as the low half of its address.
    QCOMPARE(buffer.data()[tail], uint8_t((kRomSize >> 8) & 0xFF));
    // With kRomSize = 0x501000, the two bytes expected are 0x10 and then 0x00.
    QCOMPARE(buffer.data()[tail + 1], uint8_t(kRomSize & 0xFF));
}

void FuseTransportTest::saveWriteReachesSaveMemory()
{
    QVERIFY(find_device("c:"));
    QCOMPARE(session_start(), 512u);
    AlignedBuffer save(kSaveSize);
    // The save still holds the seed-5 pattern that initTestCase wrote.
    QCOMPARE(cart_read(kCartSaveBase, save.data(), kSaveSize), kSaveSize);
    QCOMPARE(bytesOf(std::vector<uint8_t>(save.data(), save.data() + kSaveSize)),
             bytesOf(pattern(kSaveSize, 5)));

    writtenSave_ = pattern(kSaveSize, 77);
    // One 512-byte block goes out per kWriteMemoryPayload bytes of save data, and the return
    // counts the block bytes sent.
    QCOMPARE(save_write_blocks(kCartSaveBase, writtenSave_.data(), kSaveSize),
             kSaveSize / kWriteMemoryPayload * 512);
    QCOMPARE(cart_read(kCartSaveBase, save.data(), kSaveSize), kSaveSize);
    QCOMPARE(bytesOf(std::vector<uint8_t>(save.data(), save.data() + kSaveSize)),
             bytesOf(writtenSave_));
}

void FuseTransportTest::stopsCleanlyAndKeepsTheSave()
{
    QVERIFY(!writtenSave_.empty());
    // After SIGTERM the simulator must exit normally with code 0, unmount, leave no "rejected" in
    // stderr, and have the written save in the file.
    sim_.terminate();
    QVERIFY(sim_.waitForFinished(10000));
    QCOMPARE(sim_.exitStatus(), QProcess::NormalExit);
    const QByteArray err = sim_.readAllStandardError();
    QVERIFY2(sim_.exitCode() == 0, err.constData());
    QVERIFY2(!err.contains("rejected"), err.constData());
    QVERIFY(!isMounted(mountPoint_));
    QFile save(savePath_);
    QVERIFY(save.open(QIODevice::ReadOnly));
    QCOMPARE(save.readAll(), bytesOf(writtenSave_));
}

void FuseTransportTest::refusesBadStarts_data()
{
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("rom");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("missing ROM") << "reader" << "no-such.z64" << "cannot read ROM file"
                                 << QStringList();
    QTest::newRow("missing mount point") << "nowhere" << "cart.z64" << "does not exist"
                                         << QStringList();
    QTest::newRow("busy mount point") << "/proc" << "cart.z64" << "is busy" << QStringList();
    // The shared save file is 32 KiB, smaller than the size each of these save kinds needs.
    QTest::newRow("32 KiB save for a FlashRAM")
            << "reader" << "cart.z64" << "flash needs 131072" << QStringList{"--save-kind", "flash"};
    QTest::newRow("32 KiB save for banked SRAM")
            << "reader" << "cart.z64" << "banked-sram needs 98304"
            << QStringList{"--save-kind", "banked-sram"};
}

void FuseTransportTest::refusesBadStarts()
{
    QFETCH(QString, mountPoint);
    QFETCH(QString, rom);
    QFETCH(QString, message);
    QFETCH(QStringList, extra);
    QProcess sim;
    // An absolute mount point such as /proc is used as given; others are joined to the temporary
    // directory, so "reader" is initTestCase's mount point, no longer mounted.
    const QString where = mountPoint.startsWith('/') ? mountPoint : dir_.filePath(mountPoint);
    sim.start(QStringLiteral(N64_READER_SIM), simArguments(where, dir_.filePath(rom)) + extra);
    QVERIFY(sim.waitForFinished(20000));
    // Exit code 2 marks a refused start, unlike the 1 returned for bad options in
    // refusesBadOptions.
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(QString::fromUtf8(sim.readAllStandardError()).contains(message));
}

void FuseTransportTest::faultsReachTheClient()
{
    const QString cart = dir_.filePath("cart.z64");
    const QString noMarker = dir_.filePath("no-marker");
    const QString faulty = dir_.filePath("faulty");
    QVERIFY(QDir().mkpath(noMarker) && QDir().mkpath(faulty));
    QProcess first;
    QProcess second;
    // With --no-marker this volume has no K-DRIVER.DMP.
    QCOMPARE(startReaderProcess(first, {noMarker, "--rom", cart, "--no-marker"}), QString());
    QCOMPARE(startReaderProcess(second, {faulty, "--rom", cart, "--fail-commands", "--unplug-after",
                                  "12288"}),
             QString());
    // Both mounts are listed, separated by a colon, in search order.
    qputenv("N64_READER_VOLUMES", QFile::encodeName(noMarker + ":" + faulty));

    // The volume without the marker is passed over.
    QVERIFY(find_device("c:"));
    QCOMPARE(QString::fromStdString(device_session().drive_root), faulty);
    // With --fail-commands, session_start gets 0 instead of 512, yet data reads still come
    // through.
    QCOMPARE(session_start(), 0u);
    AlignedBuffer buffer(8192);
    QCOMPARE(cart_read(0, buffer.data(), 8192), 8192u);
    // The unplug comes at 12288 = 8192 + 4096, so the second read stops short, the third gets
    // nothing, and the search no longer finds the reader.
    QCOMPARE(cart_read(0, buffer.data(), 8192), 4096u);
    QCOMPARE(cart_read(0, buffer.data(), 8192), 0u);
    QVERIFY(!find_device("c:"));

    stopReaderProcess(first, noMarker);
    stopReaderProcess(second, faulty);
    QVERIFY(!isMounted(noMarker) && !isMounted(faulty));
}

void FuseTransportTest::flashSaveAndRomMirrorReachTheClient()
{
    const QString mount = dir_.filePath("flash");
    const QString flashPath = dir_.filePath("cart.fla");
    QVERIFY(QDir().mkpath(mount));
    std::vector<uint8_t> flash = pattern(128 * 1024, 9);
    QVERIFY(writeFile(flashPath, flash));
    QProcess sim;
    QCOMPARE(startReaderProcess(sim, {mount, "--rom", dir_.filePath("cart.z64"), "--save", flashPath,
                                      "--save-kind", "flash", "--flash-id", "00C2001E",
                                      "--flash-busy-form", "byte2", "--flash-busy-ms", "20",
                                      "--mirror", "0x1000000"}),
             QString());
    qputenv("N64_READER_VOLUMES", QFile::encodeName(mount));
    QVERIFY(find_device("c:"));
    QCOMPARE(session_start(), 512u);

    // Past the ROM's end the image starts again.
    AlignedBuffer buffer(128 * 1024);
    QCOMPARE(cart_set_address(kCartRomBase + kRomSize), 512u);
    QCOMPARE(read_dump_at(0, buffer.data(), 512), 512u);
    QVERIFY(std::equal(buffer.data(), buffer.data() + 512, rom_.begin()));

    // Sends one 32-bit word, high byte first, as a save write to 0x08010000; returns true when
    // exactly one 512-byte block went out.
    auto command = [](uint32_t word) {
        const uint8_t bytes[] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                                 uint8_t(word)};
        return save_write_blocks(0x08010000, bytes, 4) == 512u;
    };
    QVERIFY(command(0xE1000000));
    // The answer read back must end in the id given by --flash-id, 00C2001E.
    QCOMPARE(cart_read(kCartSaveBase, buffer.data(), 512), 512u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), 8),
             QByteArray::fromHex("1111800100C2001E"));
    QVERIFY(command(0xF0000000));
    QCOMPARE(cart_read(kCartSaveBase, buffer.data(), 128 * 1024), 128u * 1024);
    // After this command the save area reads back as the whole flash image.
    QVERIFY(std::equal(flash.begin(), flash.end(), buffer.data()));

    // Erase sector 0, program page 0, each waited for until the chip is ready: the save file
    // keeps what the chip holds.
    QList<QByteArray> answers;
    // Polls until the 8-byte answer equals the ready answer or 10 s have passed, keeping every
    // answer so that the first busy one can be checked afterwards.
    const auto waitReady = [&] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (!command(0xE1000000) || cart_read(kCartSaveBase, buffer.data(), 8) != 8)
                return false;
            answers << QByteArray(reinterpret_cast<const char *>(buffer.data()), 8);
            if (answers.last() == QByteArray::fromHex("1111800100C2001E"))
                return true;
        }
        return false;
    };
    const std::vector<uint8_t> page = pattern(128, 200);
    for (const uint32_t word : {0x4B000000u, 0x78000000u, 0xD2000000u})
        QVERIFY(command(word));
    QVERIFY(waitReady());
    QVERIFY(command(0xB4000000));
    // The 128-byte page goes to the save base as one 512-byte block.
    QCOMPARE(save_write_blocks(kCartSaveBase, page.data(), 128), 512u);
    QVERIFY(command(0xA5000000));
    QVERIFY(command(0xD2000000));
    QVERIFY(waitReady());
    // Busy, the chip answered in the form asked for.
    QCOMPARE(answers.first(), QByteArray::fromHex("1111000100C2001E"));
    // The expected file has the first 16 KiB erased to 0xFF and the page over its first 128 bytes.
    std::fill(flash.begin(), flash.begin() + 16 * 1024, 0xFF);
    std::copy(page.begin(), page.end(), flash.begin());

    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    const QByteArray err = sim.readAllStandardError();
    QVERIFY2(sim.exitCode() == 0 && !err.contains("rejected"), err.constData());
    QFile saved(flashPath);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytesOf(flash));
    // Points the search back at the first mount point for the tests that follow.
    qputenv("N64_READER_VOLUMES", QFile::encodeName(mountPoint_));
}

void FuseTransportTest::cartridgeFaultOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("head"); // the first 4 ROM bytes; empty: differs from the image
    QTest::addColumn<bool>("stable");     // two reads of the first 64 KiB agree

    QTest::newRow("no cartridge") << QStringList{"--no-cartridge"} << QByteArray(4, char(0xFF))
                                  << true;
    QTest::newRow("no cartridge, zeros")
            << QStringList{"--no-cartridge-fill", "0"} << QByteArray(4, char(0)) << true;
    // 80 37 12 40 with D15 stuck low and D0 stuck high.
    QTest::newRow("D15 stuck low") << QStringList{"--stuck-line", "15:0"}
                                   << QByteArray::fromHex("00371240") << true;
    // Per 16-bit word, 0x8037 with D15 low becomes 0x0037, and 0x1240 with D0 high becomes 0x1241;
    // bit 0 of 0x8037 is already set.
    QTest::newRow("D0 stuck high") << QStringList{"--stuck-line", "0:1"}
                                   << QByteArray::fromHex("80371241") << true;
    QTest::newRow("flaky") << QStringList{"--flaky", "256", "--flaky-seed", "5"} << QByteArray()
                           << false;
    QTest::newRow("hopeless") << QStringList{"--hopeless"} << QByteArray() << false;
}

void FuseTransportTest::cartridgeFaultOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, head);
    QFETCH(bool, stable);
    const QString mount = dir_.filePath("faults");
    QVERIFY(QDir().mkpath(mount));
    QProcess sim;
    QCOMPARE(startReaderProcess(sim, QStringList{mount, "--rom", dir_.filePath("cart.z64")} + options),
             QString());
    qputenv("N64_READER_VOLUMES", QFile::encodeName(mount));
    QVERIFY(find_device("c:"));
    const uint32_t size = 64 * 1024;
    AlignedBuffer first(size);
    AlignedBuffer second(size);
    // Each read starts a fresh session, so both reads cover the same first 64 KiB.
    QCOMPARE(session_start(), 512u);
    QCOMPARE(read_dump_at(0, first.data(), size), size);
    QCOMPARE(session_start(), 512u);
    QCOMPARE(read_dump_at(0, second.data(), size), size);
    // The simulator is stopped before the checks so that a failing compare does not leave the
    // mount behind.
    stopReaderProcess(sim, mount);
    qputenv("N64_READER_VOLUMES", QFile::encodeName(mountPoint_));

    if (head.isEmpty())
        QVERIFY(!std::equal(rom_.begin(), rom_.begin() + size, first.data()));
    else
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(first.data()), 4), head);
    // The flaky and hopeless faults must give different data on the two reads, and the fixed
    // faults must repeat exactly.
    QCOMPARE(std::equal(first.data(), first.data() + size, second.data()), stable);
}

void FuseTransportTest::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("line 16") << QStringList{"--stuck-line", "16:1"};
    QTest::newRow("level 2") << QStringList{"--stuck-line", "3:2"};
    QTest::newRow("unknown save kind") << QStringList{"--save-kind", "eeprom"};
    QTest::newRow("flash id not hex") << QStringList{"--flash-id", "MX29L1100"};
    QTest::newRow("unknown busy form") << QStringList{"--flash-busy-form", "bit7"};
    // 600001 is one millisecond over ten minutes and must be refused.
    QTest::newRow("busy for ten minutes and more") << QStringList{"--flash-busy-ms", "600001"};
    // 4096 is refused for flash, which needs 131072, as refusesBadStarts shows.
    QTest::newRow("save size for flash") << QStringList{"--save-kind", "flash", "--save-size", "4096"};
    QTest::newRow("flaky rate 0") << QStringList{"--flaky", "0"};
    QTest::newRow("fill above a byte") << QStringList{"--no-cartridge-fill", "256"};
}

void FuseTransportTest::refusesBadOptions()
{
    QFETCH(QStringList, options);
    QProcess sim;
    sim.start(QStringLiteral(N64_READER_SIM),
              QStringList{dir_.filePath("reader"), "--rom", dir_.filePath("cart.z64")} + options);
    QVERIFY(sim.waitForFinished(20000));
    // Bad options end with exit code 1 and usage text containing SYNOPSIS, unlike the exit code 2
    // of refused starts.
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY(sim.readAllStandardError().contains("SYNOPSIS\n"));
}

QTEST_GUILESS_MAIN(FuseTransportTest)
#include "fuse_transport_test.moc"
