#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

#include "device/aligned_buffer.h"
#include "device/cart_bus.h"
#include "device/transport.h"
#include "sim/test_cart.h"
#include "tests/support/reader_process.h"

using readertest::kNoFusePrefix;
using readertest::startReaderProcess;
using readertest::stopReaderProcess;

#ifndef N64_READER_SIM
#define N64_READER_SIM ""
#endif

namespace {

constexpr uint32_t kRomSize = 5 * 1024 * 1024 + 4096;
constexpr uint32_t kSaveSize = 32768;
const char kLabel[] = "E2E READER";
const char kFirmware[] = "E2E FIRMWARE 1.2";

QByteArray bytesOf(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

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
    void romReadsBackEqualToTheImage();
    void saveWriteReachesSaveMemory();
    void stopsCleanlyAndKeepsTheSave();
    void refusesBadStarts_data();
    void refusesBadStarts();
    void faultsReachTheClient();

private:
    QStringList simArguments(const QString &mountPoint, const QString &rom) const;

    QTemporaryDir dir_;
    QString mountPoint_;
    QString savePath_;
    std::vector<uint8_t> rom_;
    std::vector<uint8_t> writtenSave_;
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

    const QString problem =
            startReaderProcess(sim_, simArguments(mountPoint_, dir_.filePath("cart.z64")));
    if (problem.startsWith(QLatin1String(kNoFusePrefix)))
        QSKIP(qPrintable(problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(isMounted(mountPoint_));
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

void FuseTransportTest::romReadsBackEqualToTheImage()
{
    QVERIFY(find_device("c:"));
    QCOMPARE(session_start(), 512u);
    // As the Info command does it: a short read, back to the start, the header area.
    AlignedBuffer header(8192);
    QCOMPARE(cart_io_routines().read(0, header.data(), 512), 512u);
    QCOMPARE(cart_io_routines().set_address(kCartRomBase), 512u);
    QCOMPARE(cart_io_routines().read(0, header.data(), 8192), 8192u);
    QVERIFY(std::equal(header.data(), header.data() + 8192, rom_.begin()));

    // Then one large read (the kernel splits it up), a middle one and a short one, each
    // continuing where the bus stopped; a short read takes 1024 bytes off the bus. The last
    // read runs past the end of the ROM into open bus.
    AlignedBuffer buffer(4u << 20);
    uint32_t bus = 8192;
    for (const uint32_t length : {4u << 20, 256u << 10, 1000u}) {
        QCOMPARE(cart_read(kCartRomBase, buffer.data(), length), length);
        QVERIFY2(std::equal(buffer.data(), buffer.data() + length, rom_.begin() + bus),
                 qPrintable(QString::number(length)));
        bus += std::max(length, 1024u);
    }
    const uint32_t tail = kRomSize - bus;
    QCOMPARE(cart_read(kCartRomBase, buffer.data(), tail + 2), tail + 2);
    QVERIFY(std::equal(buffer.data(), buffer.data() + tail, rom_.begin() + bus));
    // The word at 0x10000000 + kRomSize reads as the low half of its address.
    QCOMPARE(buffer.data()[tail], uint8_t((kRomSize >> 8) & 0xFF));
    QCOMPARE(buffer.data()[tail + 1], uint8_t(kRomSize & 0xFF));
}

void FuseTransportTest::saveWriteReachesSaveMemory()
{
    QVERIFY(find_device("c:"));
    QCOMPARE(session_start(), 512u);
    AlignedBuffer save(kSaveSize);
    QCOMPARE(cart_read(kCartSaveBase, save.data(), kSaveSize), kSaveSize);
    QCOMPARE(bytesOf(std::vector<uint8_t>(save.data(), save.data() + kSaveSize)),
             bytesOf(pattern(kSaveSize, 5)));

    writtenSave_ = pattern(kSaveSize, 77);
    QCOMPARE(save_write_blocks(kCartSaveBase, writtenSave_.data(), kSaveSize),
             kSaveSize / kWriteMemoryPayload * 512);
    QCOMPARE(cart_read(kCartSaveBase, save.data(), kSaveSize), kSaveSize);
    QCOMPARE(bytesOf(std::vector<uint8_t>(save.data(), save.data() + kSaveSize)),
             bytesOf(writtenSave_));
}

void FuseTransportTest::stopsCleanlyAndKeepsTheSave()
{
    QVERIFY(!writtenSave_.empty());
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
    QTest::newRow("missing ROM") << "reader" << "no-such.z64" << "cannot read ROM file";
    QTest::newRow("missing mount point") << "nowhere" << "cart.z64" << "does not exist";
    QTest::newRow("busy mount point") << "/proc" << "cart.z64" << "is busy";
}

void FuseTransportTest::refusesBadStarts()
{
    QFETCH(QString, mountPoint);
    QFETCH(QString, rom);
    QFETCH(QString, message);
    QProcess sim;
    const QString where = mountPoint.startsWith('/') ? mountPoint : dir_.filePath(mountPoint);
    sim.start(QStringLiteral(N64_READER_SIM), simArguments(where, dir_.filePath(rom)));
    QVERIFY(sim.waitForFinished(20000));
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
    QCOMPARE(startReaderProcess(first, {noMarker, "--rom", cart, "--no-marker"}), QString());
    QCOMPARE(startReaderProcess(second, {faulty, "--rom", cart, "--fail-commands", "--unplug-after",
                                  "12288"}),
             QString());
    qputenv("N64_READER_VOLUMES", QFile::encodeName(noMarker + ":" + faulty));

    // The volume without the marker is passed over.
    QVERIFY(find_device("c:"));
    QCOMPARE(QString::fromStdString(device_session().drive_root), faulty);
    QCOMPARE(session_start(), 0u);
    AlignedBuffer buffer(8192);
    QCOMPARE(cart_read(0, buffer.data(), 8192), 8192u);
    QCOMPARE(cart_read(0, buffer.data(), 8192), 4096u);
    QCOMPARE(cart_read(0, buffer.data(), 8192), 0u);
    QVERIFY(!find_device("c:"));

    stopReaderProcess(first, noMarker);
    stopReaderProcess(second, faulty);
    QVERIFY(!isMounted(noMarker) && !isMounted(faulty));
}

QTEST_GUILESS_MAIN(FuseTransportTest)
#include "fuse_transport_test.moc"
