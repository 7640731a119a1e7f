/*
 * Shows four option lists and a verify check box, each list filled from a SettingsOption table,
 * and mirrors their values in fields the getters return. User picks arrive through the activated
 * slots, which also mark a value as chosen. Callers set values with setRomSize and the like, which
 * keep the old value for an unknown one, or with the presets, which blank the list, store 0 and
 * clear the marks.
 */
#include "cartridge/settings.h"

#include "cartridge/settings_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Option names are shown as stored, never translated.
template <std::size_t N>
void fillList(QComboBox *list, const SettingsOption (&options)[N])
{
    for (const SettingsOption &option : options)
        list->insertItem(option.id, QString::fromLatin1(option.name));
    list->setCurrentIndex(0);
}

// Selects the first row carrying `value` and stores it; leaves both alone when no row does.
template <std::size_t N>
void selectByValue(QComboBox *list, const SettingsOption (&options)[N], int value, int32_t &stored)
{
    for (const SettingsOption &option : options) {
        if (option.value == value) {
            list->setCurrentIndex(option.id);
            stored = option.value;
            return;
        }
    }
}

// The value of row `index`, or `current` when the row does not exist. The lists only deliver
// their own rows; this keeps a stray direct call from reading past a table.
template <std::size_t N>
int32_t valueAt(const SettingsOption (&options)[N], int index, int32_t current)
{
    // For example, index -1 from a blanked list yields `current`.
    return index >= 0 && static_cast<std::size_t>(index) < N ? options[index].value : current;
}

// Selects the first row carrying `value` and stores it, as selectByValue, but blanks the list
// and stores 0 when no row does.
template <std::size_t N>
bool presetByValue(QComboBox *list, const SettingsOption (&options)[N], int value, int32_t &stored)
{
    for (const SettingsOption &option : options) {
        if (option.value == value) {
            list->setCurrentIndex(option.id);
            stored = option.value;
            return true;
        }
    }
    // With index -1 no row is shown, which hasRomSize and hasSave read as nothing chosen.
    list->setCurrentIndex(-1);
    stored = 0;
    return false;
}

} // namespace

Settings::Settings(QWidget *parent)
    : QGroupBox(tr("Settings"), parent)
    , sysTypeList_(nullptr)
    , romSizeList_(nullptr)
    , ramTypeList_(nullptr)
    , ramSizeList_(nullptr)
    , verifyCheck_(nullptr)
    , sysTypeLabel_(nullptr)
    , romSizeLabel_(nullptr)
    , ramTypeLabel_(nullptr)
    , ramSizeLabel_(nullptr)
    , labelsColumn_(new QVBoxLayout)
    , listsColumn_(new QVBoxLayout)
    , checkColumn_(new QVBoxLayout)
    , row_(new QHBoxLayout)
    , outer_(new QVBoxLayout)
{
    sysTypeLabel_ = new QLabel(tr("SYS TYPE:"), this);
    romSizeLabel_ = new QLabel(this);
    ramTypeLabel_ = new QLabel(this);
    ramSizeLabel_ = new QLabel(this);
    sysTypeList_ = new QComboBox(this);
    romSizeList_ = new QComboBox(this);
    ramTypeList_ = new QComboBox(this);
    ramSizeList_ = new QComboBox(this);
    verifyCheck_ = new QCheckBox(tr("Verify the data after writing"), this);

    checkType = false;
    sysType = 0;

    fillList(sysTypeList_, SysTypeOptions);
    updateItems(sysType);

    labelsColumn_->addWidget(sysTypeLabel_);
    labelsColumn_->addWidget(romSizeLabel_);
    labelsColumn_->addWidget(ramTypeLabel_);
    labelsColumn_->addWidget(ramSizeLabel_);
    listsColumn_->addWidget(sysTypeList_);
    listsColumn_->addWidget(romSizeList_);
    listsColumn_->addWidget(ramTypeList_);
    listsColumn_->addWidget(ramSizeList_);
    checkColumn_->addWidget(verifyCheck_);
    row_->addLayout(labelsColumn_);
    row_->addLayout(listsColumn_);
    outer_->addLayout(row_);
    outer_->addLayout(checkColumn_);
    setLayout(outer_);

    // activated fires only on a user's choice, not on setCurrentIndex. Only user picks therefore
    // set romSizeChosen_ and saveChosen_.
    connect(romSizeList_, SIGNAL(activated(int)), this, SLOT(setItem1(int)));
    connect(ramTypeList_, SIGNAL(activated(int)), this, SLOT(setItem2(int)));
    connect(ramSizeList_, SIGNAL(activated(int)), this, SLOT(setItem3(int)));
    // stateChanged passes a Qt::CheckState, and setVerify reaches checkType through this same
    // connection.
    connect(verifyCheck_, SIGNAL(stateChanged(int)), this, SLOT(setCheck(int)));
}

// The type is not read: every system type gets the same lists. Refilling resets each stored value
// to its table's first row and clears both chosen marks.
void Settings::updateItems(int /*type: a single system type*/)
{
    romSizeLabel_->setText(tr("ROM SIZE:"));
    ramTypeLabel_->setText(tr("RAM TYPE:"));
    ramSizeLabel_->setText(tr("RAM SIZE:"));

    romSizeList_->clear();
    ramTypeList_->clear();
    ramSizeList_->clear();

    fillList(romSizeList_, RomSizeOptions);
    romSize = RomSizeOptions[0].value;
    fillList(ramTypeList_, RamTypeOptions);
    eepType = RamTypeOptions[0].value;
    fillList(ramSizeList_, RamSizeOptions);
    ramSize = RamSizeOptions[0].value;
    romSizeChosen_ = false;
    saveChosen_ = false;
}

void Settings::setRomSize(int value)
{
    selectByValue(romSizeList_, RomSizeOptions, value, romSize);
}

void Settings::setEEPType(int value)
{
    selectByValue(ramTypeList_, RamTypeOptions, value, eepType);
}

void Settings::setRamSize(int value)
{
    selectByValue(ramSizeList_, RamSizeOptions, value, ramSize);
}

bool Settings::presetRomSize(int value)
{
    // The mark is cleared first, so a preset value counts as not picked by the user whether or not
    // the table has it.
    romSizeChosen_ = false;
    return presetByValue(romSizeList_, RomSizeOptions, value, romSize);
}

bool Settings::presetSave(int type, int size)
{
    saveChosen_ = false;
    // Both presets run even when the first fails. For example, if the type is found but the size
    // is not, the type shows, the size list goes blank with ramSize 0, and false is returned.
    const bool typeShown = presetByValue(ramTypeList_, RamTypeOptions, type, eepType);
    const bool sizeShown = presetByValue(ramSizeList_, RamSizeOptions, size, ramSize);
    return typeShown && sizeShown;
}

void Settings::clearSave()
{
    saveChosen_ = false;
    ramTypeList_->setCurrentIndex(-1);
    ramSizeList_->setCurrentIndex(-1);
    eepType = 0;
    ramSize = 0;
}

void Settings::setVerify(bool on)
{
    verifyCheck_->setChecked(on);
}

void Settings::watchRamType(std::function<void(int type)> shown)
{
    // Unlike activated, this signal also fires on presets, clearSave and refills, so the callback
    // sees every shown type. A blank list reports row -1, which passes -1.
    connect(ramTypeList_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [shown = std::move(shown)](int row) { shown(valueAt(RamTypeOptions, row, -1)); });
}

bool Settings::hasRomSize() const
{
    return romSizeList_->currentIndex() >= 0;
}

bool Settings::hasSave() const
{
    return ramTypeList_->currentIndex() >= 0 && ramSizeList_->currentIndex() >= 0;
}

void Settings::setSysType(int type)
{
    // Refilling discards the earlier ROM and save choices.
    sysType = type;
    updateItems(type);
}

void Settings::setItem1(int index)
{
    romSize = valueAt(RomSizeOptions, index, romSize);
    romSizeChosen_ = true;
}

void Settings::setItem2(int index)
{
    eepType = valueAt(RamTypeOptions, index, eepType);
    // Either save list sets the one saveChosen_ mark shared by type and size.
    saveChosen_ = true;
}

void Settings::setItem3(int index)
{
    ramSize = valueAt(RamSizeOptions, index, ramSize);
    saveChosen_ = true;
}

void Settings::setCheck(int index)
{
    // Only a fully checked box counts as on; a partially checked one reads as off.
    checkType = (index == Qt::Checked);
}

int Settings::getSysType()
{
    return sysType;
}

int Settings::getRomSize()
{
    return romSize;
}

int Settings::getEEPType()
{
    return eepType;
}

int Settings::getRamSize()
{
    return ramSize;
}

bool Settings::getCheckType()
{
    return checkType;
}
