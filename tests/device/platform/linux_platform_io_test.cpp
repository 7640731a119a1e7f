/*
 * Tests the Linux platform layer and the transport calls on top of it, on real temporary folders.
 * It covers mountinfo parsing, volume list splitting and the order of candidate volumes. It also
 * covers uncached reads at awkward offsets, lengths and buffer alignments on the temp folder and
 * /dev/shm, and whole-file synced writes. It finds a reader through N64_READER_VOLUMES by its
 * K-DRIVER.DMP marker, and it checks the per-thread error cause that failing calls leave. EnvVar
 * sets the volume variable for the duration of one test and restores it when the test returns.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "device/aligned_buffer.h"
#include "device/platform/linux_platform_io.h"
#include "device/transport.h"

using platform::LinuxPlatformIo;

namespace {

// The i >> 9 term shifts the pattern in each following 512-byte chunk, so a read landing one
// sector off shows up as a mismatch.
std::vector<uint8_t> pattern(std::size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return bytes;
}

// WriteOnly truncates an existing file; the result is true only if the file opened and every byte
// was written.
bool writeFile(const QString &path, const std::vector<uint8_t> &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
            && file.write(reinterpret_cast<const char *>(bytes.data()), bytes.size())
            == qint64(bytes.size());
}

// Sets a variable for the object's lifetime; the destructor restores the old value, or unsets the
// variable if it had none. Only the name pointer is kept, so the name must outlive the object.
class EnvVar {
public:
    EnvVar(const char *name, const QByteArray &value) : name_(name), old_(qgetenv(name))
    {
        had_ = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~EnvVar()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    QByteArray old_;
    bool had_ = false;
};

} // namespace

class LinuxPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void parsesMountinfo();
    void splitsVolumeList();
    void environmentVolumesComeFirst();
    void plainDirectoryHasNoLabel();
    void readsReachTheFile_data();
    void readsReachTheFile();
    void readOfMissingFileIsZero();
    void wholeFileWriteReplacesTheFile();
    void writeToMissingFolderIsZero();
    void findsReaderThroughEnvironment();
    void failedSearchNamesWhereItLooked();
    void failedCallsKeepTheirCause_data();
    void failedCallsKeepTheirCause();
    void causeIsKeptPerThread();
};

void LinuxPlatformTest::parsesMountinfo()
{
    // Line two has optional fields (shared:, master:) before the "-" separator and an octal \040
    // escape in the mount point; the garbage line is dropped, leaving four entries.
    const std::string text =
            "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
            "90 27 8:17 / /media/user/MY\\040STICK rw,nosuid shared:45 master:1 - vfat "
            "/dev/sdb1 rw,uid=1000\n"
            "91 27 0:52 / /tmp/n64 rw,nosuid,nodev - fuse.n64sim N64READER rw,user_id=0\n"
            "92 27 8:33 /sub /mnt/bind rw - ext4 /dev/sdc1 rw\n"
            "garbage line\n";
    const auto mounts = platform::parse_mountinfo(text);
    QCOMPARE(mounts.size(), size_t(4));
    QCOMPARE(mounts[1].major, 8u);
    QCOMPARE(mounts[1].minor, 17u);
    // \040 is decoded to a space.
    QCOMPARE(mounts[1].mount_point, std::string("/media/user/MY STICK"));
    QCOMPARE(mounts[1].fs_type, std::string("vfat"));
    QCOMPARE(mounts[1].source, std::string("/dev/sdb1"));
    QCOMPARE(mounts[2].source, std::string("N64READER"));
    QCOMPARE(mounts[2].major, 0u);
    // The root field of a bind mount is kept separately from its mount point.
    QCOMPARE(mounts[3].root, std::string("/sub"));
}

void LinuxPlatformTest::splitsVolumeList()
{
    // Null and empty input both give an empty list.
    QVERIFY(platform::split_volume_list(nullptr).empty());
    QVERIFY(platform::split_volume_list("").empty());
    // The empty entry from "::" is skipped and the trailing slash of "/media/b/" is removed, while
    // "/" stays as it is.
    const auto list = platform::split_volume_list("/media/a::/media/b/:/");
    QCOMPARE(list, (std::vector<std::string>{"/media/a", "/media/b", "/"}));
}

// The volumes the variable names, then the folder the user chose, then the removable ones.
void LinuxPlatformTest::environmentVolumesComeFirst()
{
    EnvVar env("N64_READER_VOLUMES", "/nowhere/one:/nowhere/two");
    const auto volumes = LinuxPlatformIo().candidate_volumes(std::string());
    // Any removable volumes that follow depend on the machine, so only the first two entries are
    // fixed.
    QVERIFY(volumes.size() >= 2);
    QCOMPARE(volumes[0], std::string("/nowhere/one"));
    QCOMPARE(volumes[1], std::string("/nowhere/two"));

    // The chosen folder is added after the variable's entries, without its trailing slash, and the
    // removable ones follow unchanged.
    const auto withChosen = LinuxPlatformIo().candidate_volumes("/nowhere/chosen/");
    QCOMPARE(withChosen.size(), volumes.size() + 1);
    QCOMPARE(std::vector<std::string>(withChosen.begin(), withChosen.begin() + 3),
             (std::vector<std::string>{"/nowhere/one", "/nowhere/two", "/nowhere/chosen"}));
    QCOMPARE(std::vector<std::string>(withChosen.begin() + 3, withChosen.end()),
             std::vector<std::string>(volumes.begin() + 2, volumes.end()));
    // A folder the variable names already is searched once.
    QCOMPARE(LinuxPlatformIo().candidate_volumes("/nowhere/two"), volumes);
}

void LinuxPlatformTest::plainDirectoryHasNoLabel()
{
    // An ordinary temporary folder has no volume label, so the result is an empty string.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(LinuxPlatformIo().volume_label(dir.path().toStdString()), std::string());
}

void LinuxPlatformTest::readsReachTheFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<uint32_t>("offset");
    QTest::addColumn<uint32_t>("length");
    // A shift of 3 moves the destination off the buffer's alignment.
    QTest::addColumn<uint32_t>("bufferShift"); // 0: aligned buffer
    QTest::addColumn<uint32_t>("expected");

    // The disk's filesystem takes O_DIRECT; a memory filesystem may refuse it.
    QStringList folders{QDir::tempPath()};
    // /dev/shm is tried only where it is writable.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        folders << QStringLiteral("/dev/shm");
    for (const QString &folder : folders) {
        const QByteArray f = folder.toUtf8();
        QTest::newRow(f + ": aligned") << folder << 0x8000u << 1024u << 0u << 1024u;
        QTest::newRow(f + ": unaligned buffer") << folder << 4096u << 8192u << 3u << 8192u;
        QTest::newRow(f + ": odd length") << folder << 512u << 700u << 0u << 700u;
        QTest::newRow(f + ": odd offset") << folder << 5u << 1024u << 0u << 1024u;
        // The file is 0x10000 bytes, so reading 4096 at 0xFC00 returns only 0x10000 - 0xFC00 =
        // 1024.
        QTest::newRow(f + ": past the end") << folder << 0xFC00u << 4096u << 0u << 1024u;
        // An offset beyond the end returns 0 bytes.
        QTest::newRow(f + ": beyond the end") << folder << 0x20000u << 1024u << 0u << 0u;
    }
}

void LinuxPlatformTest::readsReachTheFile()
{
    QFETCH(QString, folder);
    QFETCH(uint32_t, offset);
    QFETCH(uint32_t, length);
    QFETCH(uint32_t, bufferShift);
    QFETCH(uint32_t, expected);

    QTemporaryDir dir(folder + QStringLiteral("/n64-platform-XXXXXX"));
    QVERIFY(dir.isValid());
    const std::vector<uint8_t> content = pattern(0x10000);
    const QString path = dir.filePath(QStringLiteral("K-DRIVER.DMP"));
    QVERIFY(writeFile(path, content));

    // The 16 spare bytes past length + shift are checked after the read to show nothing was
    // written past what was returned.
    AlignedBuffer buffer(length + bufferShift + 16);
    QVERIFY(!buffer.empty());
    uint8_t *at = buffer.data() + bufferShift;
    const uint32_t got = LinuxPlatformIo().read_uncached(path.toStdString(), at, length, offset);
    QCOMPARE(got, expected);
    QVERIFY(std::equal(at, at + got, content.begin() + offset));
    // Nothing lands after what was read.
    QVERIFY(std::all_of(at + got, buffer.data() + buffer.size(), [](uint8_t b) { return b == 0; }));

    // A second read at the same place sees a change made in between.
    std::vector<uint8_t> changed = content;
    // Inverting every byte makes each one differ, so any byte served from a cache would fail the
    // compare.
    for (auto &b : changed)
        b ^= 0xFF;
    QVERIFY(writeFile(path, changed));
    // Skipped when nothing was read, since a second zero-byte result would prove nothing.
    if (expected > 0) {
        QCOMPARE(LinuxPlatformIo().read_uncached(path.toStdString(), at, length, offset), got);
        QVERIFY(std::equal(at, at + got, changed.begin() + offset));
    }
}

void LinuxPlatformTest::readOfMissingFileIsZero()
{
    QTemporaryDir dir;
    AlignedBuffer buffer(1024);
    // A missing file reads as 0 bytes.
    QCOMPARE(LinuxPlatformIo().read_uncached(dir.filePath("nothing").toStdString(),
                                             buffer.data(), 1024, 0),
             0u);
}

void LinuxPlatformTest::wholeFileWriteReplacesTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CMD.CMD"));
    QVERIFY(writeFile(path, pattern(4096)));
    const std::vector<uint8_t> bytes = pattern(512);
    // Writing 512 bytes over a 4096-byte file leaves exactly those 512, so the file is replaced
    // rather than overwritten in place.
    QCOMPARE(LinuxPlatformIo().write_whole_synced(path.toStdString(), bytes.data(), 512), 512u);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(reinterpret_cast<const char *>(bytes.data()), 512));

    // A zero-length write returns 0 and leaves an empty file.
    QCOMPARE(LinuxPlatformIo().write_whole_synced(path.toStdString(), bytes.data(), 0), 0u);
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void LinuxPlatformTest::writeToMissingFolderIsZero()
{
    QTemporaryDir dir;
    const uint8_t byte = 1;
    // Missing parent folders are not created; the write reports 0.
    QCOMPARE(LinuxPlatformIo().write_whole_synced(dir.filePath("no/such/file").toStdString(),
                                                  &byte, 1),
             0u);
}

void LinuxPlatformTest::findsReaderThroughEnvironment()
{
    QTemporaryDir stick;
    QTemporaryDir reader;
    // A marker that ends before the firmware area does not identify a reader.
    QVERIFY(writeFile(stick.filePath("K-DRIVER.DMP"), pattern(0x4000)));
    std::vector<uint8_t> marker(0x10000, 0);
    const char firmware[] = "LINUX FW 2.0";
    // sizeof includes the terminating NUL, so the text stored at 0x8000 ends with a zero byte.
    std::copy(firmware, firmware + sizeof firmware, marker.begin() + 0x8000);
    QVERIFY(writeFile(reader.filePath("K-DRIVER.DMP"), marker));

    EnvVar env("N64_READER_VOLUMES", (stick.path() + ":" + reader.path()).toUtf8());
    QVERIFY(find_device("c:"));
    QCOMPARE(QString::fromStdString(device_session().drive_root), reader.path());
    QCOMPARE(QByteArray(device_session().firmware_text), QByteArray(firmware));

    std::vector<uint8_t> block(512, 0);
    block[1] = 0x10;
    block[2] = 0x01;
    // send_blocks writes the block, byte for byte, as CMD.CMD in the root of the reader that was
    // found.
    QCOMPARE(send_blocks(block.data(), 512), 512u);
    QFile cmd(reader.filePath("CMD.CMD"));
    QVERIFY(cmd.open(QIODevice::ReadOnly));
    QCOMPARE(cmd.readAll(), QByteArray(reinterpret_cast<const char *>(block.data()), 512));
}

void LinuxPlatformTest::failedSearchNamesWhereItLooked()
{
    QTemporaryDir empty;
    // The trailing "/" on the empty folder checks that the recorded candidate has it stripped.
    const QByteArray list = "/nowhere/one:" + QFile::encodeName(empty.path()) + "/";
    EnvVar env(platform::kReaderVolumesVariable, list);
    QVERIFY(!find_device("c:"));
    const std::vector<std::string> looked = last_search_candidates();
    // At least the two listed volumes are recorded, in the order given; any others that follow are
    // the machine's removable volumes.
    QVERIFY(looked.size() >= 2);
    QCOMPARE(looked[0], std::string("/nowhere/one"));
    QCOMPARE(looked[1], empty.path().toStdString());
}

// Each failing device call leaves the system's reason for it; the next call that goes
// through clears it.
void LinuxPlatformTest::failedCallsKeepTheirCause_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("error");
    QTest::newRow("read of a missing file") << "read missing" << ENOENT;
    QTest::newRow("read of a folder") << "read folder" << EISDIR;
    QTest::newRow("write into a missing folder") << "write missing" << ENOENT;
    QTest::newRow("DUMP.ROM missing") << "dump missing" << ENOENT;
    QTest::newRow("command after the volume vanished") << "command vanished" << ENOENT;
    // A short read past the end fails with no system error behind it, so the expected cause is 0.
    QTest::newRow("read past the end: no cause") << "read past end" << 0;
    QTest::newRow("no path") << "null path" << EINVAL;
}

void LinuxPlatformTest::failedCallsKeepTheirCause()
{
    QFETCH(QString, call);
    QFETCH(int, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<uint8_t> marker(0x10000, 0);
    // Two bytes at 0x8000 are enough for a marker; the zeros after them end the firmware text.
    std::copy_n("FW", 2, marker.begin() + 0x8000);
    const QString markerPath = dir.filePath(QStringLiteral("K-DRIVER.DMP"));
    QVERIFY(writeFile(markerPath, marker));
    EnvVar env(platform::kReaderVolumesVariable, QFile::encodeName(dir.path()));
    QVERIFY(find_device("c:"));
    QCOMPARE(device_last_error(), 0);

    AlignedBuffer buffer(4096);
    const auto local = [&](const char *name) { return dir.filePath(name).toStdString(); };
    // Starting at 1 means a call name that matched no branch fails the compare below.
    uint32_t result = 1;
    if (call == "read missing") {
        result = read_file_at(local("nothing").c_str(), buffer.data(), 1024, 0);
    } else if (call == "read folder") {
        result = read_file_at(dir.path().toUtf8().constData(), buffer.data(), 1000, 0);
    } else if (call == "write missing") {
        result = write_whole_file(local("no/such/file").c_str(), buffer.data(), 16);
    } else if (call == "dump missing") {
        result = read_dump_at(0, buffer.data(), 100);
    } else if (call == "command vanished") {
        // Removing the folder after discovery makes the CMD.CMD write fail with ENOENT.
        QVERIFY(dir.remove());
        std::vector<uint8_t> block(512, 0);
        result = send_blocks(block.data(), 512);
    } else if (call == "read past end") {
        result = read_file_at(markerPath.toUtf8().constData(), buffer.data(), 1024, 0x20000);
    } else if (call == "null path") {
        result = read_file_at(nullptr, buffer.data(), 1024, 0);
    }
    QCOMPARE(result, 0u);
    QCOMPARE(device_last_error(), error);

    // The next call that goes through leaves no cause behind.
    QTemporaryDir other;
    QVERIFY(writeFile(other.filePath("file"), marker));
    // A successful read in another folder must reset the cause to 0.
    QCOMPARE(read_file_at(other.filePath("file").toUtf8().constData(), buffer.data(), 1024, 0),
             1024u);
    QCOMPARE(device_last_error(), 0);
}

void LinuxPlatformTest::causeIsKeptPerThread()
{
    QTemporaryDir dir;
    AlignedBuffer buffer(1024);
    const std::string missing = dir.filePath("missing").toStdString();
    QCOMPARE(read_file_at(missing.c_str(), buffer.data(), 1024, 0), 0u);
    QCOMPARE(device_last_error(), ENOENT);
    int seenByOther = -1;
    // A new thread sees 0 while this thread keeps ENOENT, so the cause is stored per thread.
    std::thread other([&] { seenByOther = device_last_error(); });
    other.join();
    QCOMPARE(seenByOther, 0);
    QCOMPARE(device_last_error(), ENOENT);
}

QTEST_GUILESS_MAIN(LinuxPlatformTest)
#include "linux_platform_io_test.moc"
