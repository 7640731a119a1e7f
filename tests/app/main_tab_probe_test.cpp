// Info on a cartridge the table does not know: the panel takes the ROM size the probe measured,
// or shows none, so that a dump asks for a size instead of using the previous cartridge's; a
// measured size the panel has no row for is what a dump reads.

#include <QComboBox>
#include <QtTest>

#include "app/console.h"
#include "app/file_dialogs.h"
#include "app/main_tab.h"
#include "app/window_dialogs.h"
#include "tests/app/page_waits.h"
#include "cartridge/settings.h"
#include "tests/app/user_folders.h"
#include "tests/support/virtual_reader_fixture.h"

class TestProbePreset : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void unknownCartridgeTakesTheProbedSize_data();
    void unknownCartridgeTakesTheProbedSize();

private:
    std::unique_ptr<UserFolders> folders_;
};

void TestProbePreset::initTestCase()
{
    folders_ = std::make_unique<UserFolders>();
}

void TestProbePreset::unknownCartridgeTakesTheProbedSize_data()
{
    QTest::addColumn<int>("romSize");        // the made cartridge's image
    QTest::addColumn<bool>("noCartridge");   // every read returns 0xFF: no evidence
    QTest::addColumn<QString>("shown");      // the ROM size list afterwards
    QTest::newRow("8 MiB, open bus after it") << 8 * 1024 * 1024 << false << "64 Mbit";
    QTest::newRow("16 MiB, open bus after it") << 16 * 1024 * 1024 << false << "128 Mbit";
    QTest::newRow("empty slot") << 8 * 1024 * 1024 << true << "";
    // The panel has no row for 8 Mbit: it shows none, and a dump reads what was measured.
    QTest::newRow("1 MiB, no row for it") << 1024 * 1024 << false << "";
}

void TestProbePreset::unknownCartridgeTakesTheProbedSize()
{
    QFETCH(int, romSize);
    QFETCH(bool, noCartridge);
    QFETCH(QString, shown);
    const enginetest::VirtualReader reader(enginetest::makeRom(uint32_t(romSize)));
    sim::ReaderFaults faults;
    faults.no_cartridge = noCartridge;
    reader.model->set_faults(faults);

    MainTab page;
    page.settings()->setRomSize(96 * 1024 * 1024 / 8);   // what an earlier cartridge left
    page.push_info();
    QVERIFY(conversationOver(page));

    QCOMPARE(page.settings()->findChildren<QComboBox *>().at(1)->currentText(), shown);
    if (!shown.isEmpty())
        return;
    if (!noCartridge) {
        QTemporaryDir dir;
        const QString file = dir.filePath("homebrew.z64");
        WindowDialogs dialogs;
        QString offered;
        dialogs.saveFile = [&](QWidget *, const QString &, const QString &, const QString &name,
                               const QStringList &filters, const SuffixForFilter &) {
            offered = name;
            return FileChoice{file, filters.value(0)};
        };
        page.setDialogs(dialogs);
        page.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(page.console()->toPlainText().contains(">Success!"), 30000);
        // The table does not know it: the header's own name is offered.
        const std::vector<uint8_t> image = enginetest::makeRom(uint32_t(romSize));
        const QString header =
            QString::fromLatin1(reinterpret_cast<const char *>(image.data() + 0x20), 20).simplified();
        QVERIFY(!header.isEmpty());
        QVERIFY2(offered.startsWith(header), qPrintable(offered));
        QCOMPARE(QFileInfo(file).size(), qint64(romSize));
        return;
    }
    // An empty slot: a dump looks at the cartridge first and stops there, with no size.
    page.push_read_rom();
    QVERIFY(conversationOver(page));
    const QString console = page.console()->toPlainText();
    QCOMPARE(console.count("\nNo cartridge"), 2);
    QVERIFY(!console.contains("Reading data from ROM to file:"));
}

QTEST_MAIN(TestProbePreset)
#include "main_tab_probe_test.moc"
