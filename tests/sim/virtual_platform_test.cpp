/*
 * Checks that sim::VirtualPlatform sends paths outside its simulated volumes to the real file
 * system without recording them as events. It also checks that a reader model built by the caller
 * is registered as given.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "sim/n64sim.h"

class VirtualPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void pathsOutsideTheVolumesReachTheDisk();
    void readerBuiltByTheCaller();
};

void VirtualPlatformTest::pathsOutsideTheVolumesReachTheDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    sim::VirtualPlatform platform;
    platform.add_reader("/media/n64", std::vector<uint8_t>(4096, 1));
    // The file lives in a temporary directory, outside /media/n64.
    const std::string path = QDir(dir.path()).filePath("out.bin").toStdString();
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    QCOMPARE(platform.write_whole_synced(path, bytes.data(), 5), 5u);
    std::vector<uint8_t> back(8, 0);
    // Reading 8 bytes from offset 1 of the 5-byte file yields the 4 bytes 2, 3, 4, 5.
    QCOMPARE(platform.read_uncached(path, back.data(), 8, 1), 4u);
    QCOMPARE(back[0], uint8_t(2));
    QCOMPARE(back[3], uint8_t(5));
    QVERIFY(platform.events().empty()); // only device I/O is recorded
    QCOMPARE(platform.read_uncached(path + ".missing", back.data(), 8, 0), 0u);
    // A missing file or directory gives 0 rather than an error.
    QCOMPARE(platform.write_whole_synced(dir.path().toStdString() + "/no/such/dir", bytes.data(), 5),
             0u);
    QVERIFY(platform.volume_label(dir.path().toStdString()).empty()); // not a mount point
}

void VirtualPlatformTest::readerBuiltByTheCaller()
{
    sim::VirtualPlatform platform;
    auto model = std::make_shared<sim::ReaderModel>(
            std::vector<uint8_t>(4096, 1), sim::make_save_chip(sim::SaveKind::FlashRam));
    // The trailing slash is dropped, so the volume is listed as /media/n64, and the same model
    // pointer comes back with its label.
    const auto reader = platform.add_reader("/media/n64/", model, "FLASHCART");
    QCOMPARE(reader, model);
    QCOMPARE(platform.candidate_volumes(std::string()), std::vector<std::string>{"/media/n64"});
    QCOMPARE(QString::fromStdString(platform.volume_label("/media/n64")), QString("FLASHCART"));
    QCOMPARE(reader->save_kind(), sim::SaveKind::FlashRam);
}

QTEST_GUILESS_MAIN(VirtualPlatformTest)
#include "virtual_platform_test.moc"
