#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

#include "device/command_block.h"
#include "device/transport.h"
#include "sim/n64sim.h"

namespace {

std::vector<uint8_t> smallCart()
{
    sim::CartSpec cartSpec;
    cartSpec.size = 64 * 1024;
    return sim::make_cart(cartSpec);
}

} // namespace

class TransportTest : public QObject {
    Q_OBJECT

private slots:
    void crcCheckValues_data();
    void crcCheckValues();
    void sendBlocksStampsEveryBlockAndWritesOnce();
    void sendBlocksWithNothingLeavesEmptyCommandFile();
    void searchOrderAndStartMapping_data();
    void searchOrderAndStartMapping();
    void firmwareTextIsSixteenCharacters();
    void labelIsCutToEighteenCharacters();
    void readerThatVanishedIsNotFound();
    void readDumpBelowAndAbove1024();
    void readDumpDeliversWhatTheDeviceGave();
};

void TransportTest::crcCheckValues_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("asBlock");
    QTest::addColumn<int>("crc");
    QTest::newRow("123456789") << QByteArray("123456789") << false << 0x31C3;
    QTest::newRow("OpenSession") << QByteArray::fromHex("5a1001") << true << 0xB37F;
    QTest::newRow("SetAddress ROM") << QByteArray::fromHex("5a100200000010") << true << 0xFE77;
    QTest::newRow("SetAddress SRAM") << QByteArray::fromHex("5a100200000008") << true << 0x014D;
}

void TransportTest::crcCheckValues()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, asBlock);
    QFETCH(int, crc);
    // block_crc16 leaves out the last two bytes of what it is given.
    std::vector<uint8_t> bytes(asBlock ? kCommandBlockSize : head.size() + 2, 0);
    std::memcpy(bytes.data(), head.constData(), head.size());
    QCOMPARE(int(block_crc16(bytes.data(), bytes.size())), crc);
    QCOMPARE(int(sim::xmodem_crc16(bytes.data(), bytes.size())), crc);
}

void TransportTest::sendBlocksStampsEveryBlockAndWritesOnce()
{
    sim::VirtualPlatform platform;
    auto reader = platform.add_reader("/media/n64", smallCart());
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(find_device("c:"));
    platform.clear_events();

    std::vector<uint8_t> blocks(2 * kCommandBlockSize, 0);
    blocks[1] = 0x10;
    blocks[2] = 0x01;
    blocks[512 + 1] = 0x10;
    blocks[512 + 2] = 0x02;
    blocks[512 + 6] = 0x10;
    QCOMPARE(send_blocks(blocks.data(), blocks.size()), 1024u);

    QCOMPARE(blocks[0], uint8_t(0x5A));
    QCOMPARE(blocks[510], uint8_t(0xB3));
    QCOMPARE(blocks[511], uint8_t(0x7F));
    QCOMPARE(blocks[512], uint8_t(0x5A));
    QCOMPARE(blocks[1022], uint8_t(0xFE));
    QCOMPARE(blocks[1023], uint8_t(0x77));

    const auto events = platform.events();
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].kind, sim::IoEvent::Write);
    QCOMPARE(events[0].path, std::string("/media/n64/CMD.CMD"));
    QCOMPARE(events[0].length, 1024u);
    QCOMPARE(reader->command_files().back(), blocks);
    QVERIFY(reader->rejected_blocks().empty());
    QCOMPARE(reader->bus_address(), 0x10000000u);
}

void TransportTest::sendBlocksWithNothingLeavesEmptyCommandFile()
{
    sim::VirtualPlatform platform;
    auto reader = platform.add_reader("/media/n64", smallCart());
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(find_device("c:"));
    QCOMPARE(send_blocks(nullptr, 0), 0u);
    QCOMPARE(reader->command_files().size(), size_t(1));
    QVERIFY(reader->command_files().back().empty());
}

// Volumes in platform order; each is "-" (absent letter stand-in: not removable), "s" (a
// removable stick without the marker) or "r" (a reader).
void TransportTest::searchOrderAndStartMapping_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("found"); // index of the volume found, -1 none

    QTest::newRow("stick then reader") << "sr" << QByteArray("c:") << 1;
    QTest::newRow("two readers: first wins") << "srr" << QByteArray("c:") << 1;
    QTest::newRow("fixed disk is no candidate") << "-r" << QByteArray("c:") << 1;
    QTest::newRow("only a stick") << "s" << QByteArray("c:") << -1;
    QTest::newRow("a: means the first") << "rr" << QByteArray("a:") << 0;
    QTest::newRow("b: means the first") << "rr" << QByteArray("b:") << 0;
    QTest::newRow("upper case starts at the first") << "rr" << QByteArray("E:") << 0;
    QTest::newRow("null starts at the first") << "rr" << QByteArray() << 0;
    QTest::newRow("d: skips the first") << "rr" << QByteArray("d:") << 1;
    QTest::newRow("e: skips two") << "rsr" << QByteArray("e:") << 2;
    QTest::newRow("no wrap back") << "rs" << QByteArray("d:") << -1;
    QTest::newRow("past the end") << "r" << QByteArray("z:") << -1;
}

void TransportTest::searchOrderAndStartMapping()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, start);
    QFETCH(int, found);

    sim::VirtualPlatform platform;
    for (int i = 0; i < layout.size(); ++i) {
        const std::string root = "/media/vol" + std::to_string(i);
        const std::string label = "LABEL" + std::to_string(i);
        const QChar kind = layout[i];
        std::shared_ptr<sim::ReaderModel> reader;
        if (kind == 'r' || kind == '-')
            reader = std::make_shared<sim::ReaderModel>(smallCart(), std::vector<uint8_t>{},
                                                        "FIRMWARE" + std::to_string(i));
        platform.add_volume({root, label, kind != '-', reader});
    }
    platform::ScopedPlatformIo seam(platform);

    const bool ok = find_device(start.isNull() ? nullptr : start.constData());
    QCOMPARE(ok, found >= 0);
    if (!ok)
        return;
    const std::string index = std::to_string(found);
    QCOMPARE(device_session().drive_root, "/media/vol" + index);
    char text[20];
    get_device_label(text);
    QCOMPARE(QByteArray(text), QByteArray::fromStdString("LABEL" + index));
    get_device_firmware(text);
    QCOMPARE(QByteArray(text), QByteArray::fromStdString("FIRMWARE" + index));
}

void TransportTest::firmwareTextIsSixteenCharacters()
{
    sim::VirtualPlatform platform;
    platform.add_reader("/media/n64", smallCart(), {}, "N64", "ABCDEFGHIJKLMNOPQRS");
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(find_device("c:"));
    char text[20];
    std::memset(text, 'x', sizeof text);
    get_device_firmware(text);
    QCOMPARE(QByteArray(text, 20), QByteArray("ABCDEFGHIJKLMNOP\0\0\0\0", 20));
    get_device_firmware(nullptr); // does nothing
    get_device_label(nullptr);
}

void TransportTest::labelIsCutToEighteenCharacters()
{
    sim::VirtualPlatform platform;
    platform.add_reader("/media/n64", smallCart(), {}, "A_VERY_LONG_VOLUME_LABEL");
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(find_device("c:"));
    char text[20];
    get_device_label(text);
    QCOMPARE(QByteArray(text, 20), QByteArray("A_VERY_LONG_VOLUME\0\0", 20));
}

void TransportTest::readerThatVanishedIsNotFound()
{
    sim::VirtualPlatform platform;
    auto hidden = platform.add_reader("/media/a", smallCart());
    auto later = platform.add_reader("/media/b", smallCart());
    sim::ReaderFaults noMarker;
    noMarker.marker_missing = true;
    hidden->set_faults(noMarker);
    later->unplug();
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(!find_device("c:"));
}

void TransportTest::readDumpBelowAndAbove1024()
{
    const std::vector<uint8_t> rom = smallCart();
    sim::VirtualPlatform platform;
    auto reader = platform.add_reader("/media/n64", rom);
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(find_device("c:"));
    platform.clear_events();

    // Below 1024: the device is asked for 1024 bytes, the caller gets what it asked for.
    std::vector<uint8_t> small(512 + 1, 0xEE);
    QCOMPARE(read_dump_at(0, small.data(), 512), 512u);
    QVERIFY(std::equal(small.begin(), small.begin() + 512, rom.begin()));
    QCOMPARE(small[512], uint8_t(0xEE));
    QCOMPARE(platform.events().back().length, 1024u);
    QCOMPARE(reader->bus_address(), 0x10000000u + 1024);

    // 1024 and more go straight into the caller's buffer, continuing on the bus.
    std::vector<uint8_t> large(8192);
    QCOMPARE(read_dump_at(0, large.data(), 8192), 8192u);
    QVERIFY(std::equal(large.begin(), large.end(), rom.begin() + 1024));
    QCOMPARE(platform.events().back().length, 8192u);

    std::vector<uint8_t> exact(1024);
    QCOMPARE(read_dump_at(0, exact.data(), 1024), 1024u);
    QVERIFY(std::equal(exact.begin(), exact.end(), rom.begin() + 9216));
    QCOMPARE(platform.events().size(), size_t(3));
}

void TransportTest::readDumpDeliversWhatTheDeviceGave()
{
    sim::VirtualPlatform platform;
    auto reader = platform.add_reader("/media/n64", smallCart());
    platform::ScopedPlatformIo seam(platform);
    QVERIFY(find_device("c:"));
    sim::ReaderFaults faults;
    faults.short_read_limit = 300;
    reader->set_faults(faults);

    std::vector<uint8_t> buffer(8192, 0xEE);
    QCOMPARE(read_dump_at(0, buffer.data(), 512), 300u);
    QCOMPARE(buffer[300], uint8_t(0xEE)); // nothing past what arrived is handed over
    QCOMPARE(read_dump_at(0, buffer.data(), 8192), 300u);

    reader->unplug();
    QCOMPARE(read_dump_at(0, buffer.data(), 100), 0u);
    QCOMPARE(read_dump_at(0, buffer.data(), 8192), 0u);
}

QTEST_GUILESS_MAIN(TransportTest)
#include "transport_test.moc"
