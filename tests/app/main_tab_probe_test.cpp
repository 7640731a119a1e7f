// Info on a cartridge the table does not know: the panel takes the ROM size the probe measured,
// or shows none, so that a dump asks for a size instead of using the previous cartridge's.

#include <QComboBox>
#include <QtTest>

#include "app/console.h"
#include "app/main_tab.h"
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
    QTest::newRow("no evidence at all") << 8 * 1024 * 1024 << true << "";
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
    // Without a size the dump stops before its dialog and asks for one.
    page.push_read_rom();
    QVERIFY(conversationOver(page));
    QVERIFY(page.console()->toPlainText().contains(
        "Choose the ROM size in the settings panel first."));
}

QTEST_MAIN(TestProbePreset)
#include "main_tab_probe_test.moc"
