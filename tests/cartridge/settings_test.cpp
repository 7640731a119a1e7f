/*
 * Tests the Settings panel through its four combo boxes and its check box, found by widget lookup
 * rather than through accessors. init builds a new panel before each test function and cleanup
 * destroys it, so no test sees another test's choices. Keyboard selection stands for the user, and
 * the set methods stand for code that selects by value. Each check compares both what the lists
 * show and the numbers the get methods return. Further tests fix which Settings members are
 * meta-object methods and require that selection from code emits no activated signal.
 */
#include "cartridge/settings.h"

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <memory>

// The panel driven through its own widgets, as the user and the Info command drive it.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshPanel();
    void slotsInInterfaceOrder();
    void userChoices_data();
    void userChoices();
    void verifyFlag();
    void selectByValue_data();
    void selectByValue();
    void setSysTypeResetsTheLists();
    void selectionFromCodeNeverReachesTheSlots();
    void directSlotCallOutOfRangeIsIgnored();

private:
    // Takes an index from the enum below and is valid only after init has filled lists_.
    QComboBox *list(int index) const { return lists_.at(index); }
    QStringList shown() const;
    QList<int> values() const;
    // Picks row `row` of `combo` with the keyboard, the way a user does.
    static void choose(QComboBox *combo, int row);

    // Owns the panel; lists_ and check_ point into it and dangle between cleanup and the next
    // init.
    std::unique_ptr<Settings> panel_;
    QList<QComboBox *> lists_; // system type, ROM size, RAM type, RAM size
    QCheckBox *check_ = nullptr;
};

// Positions in lists_, which follow the order in which findChildren returns the panel's direct
// child combo boxes.
enum { SysList, RomList, RamTypeList, RamSizeList };

void SettingsTest::init()
{
    panel_ = std::make_unique<Settings>();
    // Only direct children count, and exactly four must be found.
    lists_ = panel_->findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(lists_.size(), 4);
    check_ = panel_->findChild<QCheckBox *>();
    QVERIFY(check_);
}

void SettingsTest::cleanup()
{
    // Destroying the panel here also destroys the widgets that the raw pointers refer to.
    panel_.reset();
}

QStringList SettingsTest::shown() const
{
    QStringList texts;
    for (const QComboBox *combo : lists_)
        texts << combo->currentText();
    return texts;
}

QList<int> SettingsTest::values() const
{
    return {panel_->getSysType(), panel_->getRomSize(), panel_->getEEPType(),
            panel_->getRamSize()};
}

void SettingsTest::choose(QComboBox *combo, int row)
{
    combo->setFocus();
    // Pressing Home first makes the row count from the top whatever was selected before, and each
    // Down then moves one row, so row 3 lands on the fourth item.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

void SettingsTest::freshPanel()
{
    QCOMPARE(panel_->title(), QStringLiteral("Settings"));
    QStringList labels;
    for (const QLabel *label : panel_->findChildren<QLabel *>())
        labels << label->text();
    QCOMPARE(labels, QStringList({"SYS TYPE:", "ROM SIZE:", "RAM TYPE:", "RAM SIZE:"}));

    // The RAM sizes are bytes, so 2 K is 2048, and the ROM value 262144 is 2 Mbit in bytes; the
    // system and RAM type values are row indices.
    QCOMPARE(shown(), QStringList({"N64", "2 Mbit", "SRAM", "2 K"}));
    QCOMPARE(values(), QList<int>({0, 262144, 0, 2048}));
    QCOMPARE(check_->text(), QStringLiteral("Verify the data after writing"));
    QVERIFY(!check_->isChecked());
    QCOMPARE(panel_->getCheckType(), false);

    QStringList romRows;
    for (int i = 0; i < list(RomList)->count(); ++i)
        romRows << list(RomList)->itemText(i);
    // Seventeen rows: 2 Mbit, then 32 to 512 Mbit in steps of 32.
    QCOMPARE(romRows, QStringList({"2 Mbit", "32 Mbit", "64 Mbit", "96 Mbit", "128 Mbit",
                                   "160 Mbit", "192 Mbit", "224 Mbit", "256 Mbit", "288 Mbit",
                                   "320 Mbit", "352 Mbit", "384 Mbit", "416 Mbit", "448 Mbit",
                                   "480 Mbit", "512 Mbit"}));
    QCOMPARE(list(SysList)->count(), 1);
    QCOMPARE(list(RamTypeList)->count(), 3);
    QCOMPARE(list(RamSizeList)->count(), 7);
}

void SettingsTest::slotsInInterfaceOrder()
{
    const QMetaObject *const meta = panel_->metaObject();
    QStringList names;
    // Starting at methodOffset skips inherited methods and leaves only those Settings declares, in
    // declaration order; setRomSize, setEEPType, setRamSize and updateItems are absent, so they
    // are plain member functions.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        names << QString::fromLatin1(meta->method(i).methodSignature());
    QCOMPARE(names, QStringList({"setSysType(int)", "setItem1(int)", "setItem2(int)",
                                 "setItem3(int)", "setCheck(int)", "getSysType()", "getRomSize()",
                                 "getEEPType()", "getRamSize()", "getCheckType()"}));
}

void SettingsTest::userChoices_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");

    // ROM values are Mbit times 131072, so 96 Mbit gives 12582912; the RAM type value equals its
    // row, and row 6 of the RAM size list gives 131072 bytes.
    QTest::newRow("96 Mbit") << int(RomList) << 3 << "96 Mbit" << QList<int>{0, 12582912, 0, 2048};
    QTest::newRow("512 Mbit") << int(RomList) << 16 << "512 Mbit" << QList<int>{0, 67108864, 0, 2048};
    QTest::newRow("FLASH RAM") << int(RamTypeList) << 2 << "FLASH RAM" << QList<int>{0, 262144, 2, 2048};
    QTest::newRow("EEP") << int(RamTypeList) << 1 << "EEP" << QList<int>{0, 262144, 1, 2048};
    QTest::newRow("128 K") << int(RamSizeList) << 6 << "128 K" << QList<int>{0, 262144, 0, 131072};
    QTest::newRow("32 K") << int(RamSizeList) << 4 << "32 K" << QList<int>{0, 262144, 0, 32768};
}

void SettingsTest::userChoices()
{
    QFETCH(int, which);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);

    choose(list(which), row);
    QCOMPARE(list(which)->currentText(), text);
    QCOMPARE(values(), expected);
}

void SettingsTest::verifyFlag()
{
    QTest::mouseClick(check_, Qt::LeftButton);
    QVERIFY(check_->isChecked());
    QCOMPARE(panel_->getCheckType(), true);

    // Only a fully checked box counts, so a partial check reads as false.
    check_->setCheckState(Qt::PartiallyChecked);
    QCOMPARE(panel_->getCheckType(), false);

    check_->setCheckState(Qt::Checked);
    QCOMPARE(panel_->getCheckType(), true);
    QTest::mouseClick(check_, Qt::LeftButton);
    // Setting PartiallyChecked makes the box tristate, so the state after this click is left open,
    // and the flag must just follow whether the box is Checked.
    QCOMPARE(panel_->getCheckType(), check_->checkState() == Qt::Checked);
}

void SettingsTest::selectByValue_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<int>>("expected");

    // Each case starts from user choices 64 Mbit, EEP, 8 K, so that "unchanged" is visible.
    const QList<int> chosen{0, 8388608, 1, 8192};
    const QStringList chosenText{"N64", "64 Mbit", "EEP", "8 K"};

    QTest::newRow("160 Mbit") << "setRomSize" << 20971520
                              << QStringList{"N64", "160 Mbit", "EEP", "8 K"}
                              << QList<int>{0, 20971520, 1, 8192};
    QTest::newRow("96 Mbit") << "setRomSize" << 12582912
                             << QStringList{"N64", "96 Mbit", "EEP", "8 K"}
                             << QList<int>{0, 12582912, 1, 8192};
    // A value with no matching row leaves every list and every value as it was.
    QTest::newRow("ROM size without a row") << "setRomSize" << 9448848 << chosenText << chosen;
    QTest::newRow("FLASH RAM") << "setEEPType" << 2 << QStringList{"N64", "64 Mbit", "FLASH RAM", "8 K"}
                               << QList<int>{0, 8388608, 2, 8192};
    QTest::newRow("SRAM") << "setEEPType" << 0 << QStringList{"N64", "64 Mbit", "SRAM", "8 K"}
                          << QList<int>{0, 8388608, 0, 8192};
    // RAM type 3 lies past the last of the three rows.
    QTest::newRow("RAM type without a row") << "setEEPType" << 3 << chosenText << chosen;
    QTest::newRow("2 K") << "setRamSize" << 2048 << QStringList{"N64", "64 Mbit", "EEP", "2 K"}
                         << QList<int>{0, 8388608, 1, 2048};
    QTest::newRow("128 K") << "setRamSize" << 131072 << QStringList{"N64", "64 Mbit", "EEP", "128 K"}
                           << QList<int>{0, 8388608, 1, 131072};
    // Neither 512 nor 98304 is among the seven RAM size rows, so both are ignored.
    QTest::newRow("512-byte EEPROM") << "setRamSize" << 512 << chosenText << chosen;
    QTest::newRow("768 Kbit SRAM") << "setRamSize" << 98304 << chosenText << chosen;
}

void SettingsTest::selectByValue()
{
    QFETCH(QString, method);
    QFETCH(int, value);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, expected);

    // Picks 64 Mbit, EEP and 8 K, matching chosen in the data rows.
    choose(list(RomList), 2);
    choose(list(RamTypeList), 1);
    choose(list(RamSizeList), 2);

    if (method == "setRomSize")
        panel_->setRomSize(value);
    else if (method == "setEEPType")
        panel_->setEEPType(value);
    else
        panel_->setRamSize(value);

    QCOMPARE(this->shown(), shown);
    QCOMPARE(values(), expected);
}

void SettingsTest::setSysTypeResetsTheLists()
{
    // Row 5 is 160 Mbit, which is 20971520 bytes, row 2 is FLASH RAM and row 6 is 128 K.
    choose(list(RomList), 5);
    choose(list(RamTypeList), 2);
    choose(list(RamSizeList), 6);
    QTest::mouseClick(check_, Qt::LeftButton);
    QCOMPARE(values(), QList<int>({0, 20971520, 2, 131072}));

    // setSysType is a slot, so it can be invoked by name; it refills the three lists with their
    // default rows but leaves the verify box as the user set it.
    QVERIFY(QMetaObject::invokeMethod(panel_.get(), "setSysType", Q_ARG(int, 0)));
    QCOMPARE(shown(), QStringList({"N64", "2 Mbit", "SRAM", "2 K"}));
    QCOMPARE(values(), QList<int>({0, 262144, 0, 2048}));
    QCOMPARE(list(RomList)->count(), 17);
    QCOMPARE(list(RamTypeList)->count(), 3);
    QCOMPARE(list(RamSizeList)->count(), 7);
    QVERIFY(check_->isChecked());
    QCOMPARE(panel_->getCheckType(), true);
}

void SettingsTest::selectionFromCodeNeverReachesTheSlots()
{
    // Any activated emission during the calls below would be counted here.
    QSignalSpy romSpy(list(RomList), SIGNAL(activated(int)));
    QSignalSpy typeSpy(list(RamTypeList), SIGNAL(activated(int)));
    QSignalSpy sizeSpy(list(RamSizeList), SIGNAL(activated(int)));

    panel_->setRomSize(33554432);
    panel_->setEEPType(1);
    panel_->setRamSize(32768);
    QCOMPARE(values(), QList<int>({0, 33554432, 1, 32768}));
    // setSysType and updateItems(0) both bring back the defaults, and neither may emit activated.
    panel_->setSysType(0);
    panel_->updateItems(0);
    QCOMPARE(values(), QList<int>({0, 262144, 0, 2048}));

    QCOMPARE(romSpy.count(), 0);
    QCOMPARE(typeSpy.count(), 0);
    QCOMPARE(sizeSpy.count(), 0);
}

void SettingsTest::directSlotCallOutOfRangeIsIgnored()
{
    // Rows 3, 2 and 6 stand for 96 Mbit, FLASH RAM and 128 K, giving 12582912, 2 and 131072.
    panel_->setItem1(3);
    panel_->setItem2(2);
    panel_->setItem3(6);
    QCOMPARE(values(), QList<int>({0, 12582912, 2, 131072}));
    // The slots only record a row the list delivers; they never move the list.
    QCOMPARE(shown(), QStringList({"N64", "2 Mbit", "SRAM", "2 K"}));

    // -1 lies before every list, 17 is one past the last ROM row and 100 is beyond all three
    // lists, so each call is dropped and the earlier values stay.
    for (const int bad : {-1, 17, 100}) {
        panel_->setItem1(bad);
        panel_->setItem2(bad);
        panel_->setItem3(bad);
    }
    QCOMPARE(values(), QList<int>({0, 12582912, 2, 131072}));
}

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
