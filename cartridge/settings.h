#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>

#include "cartridge/settings_options.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The "Settings" group box: system type, ROM size, RAM type, RAM size and the verify flag.
class Settings : public QGroupBox {
    Q_OBJECT

public:
    explicit Settings(QWidget *parent = nullptr);

    // Refills the ROM size, RAM type and RAM size lists and puts them on their first rows.
    void updateItems(int type);

    // Select the row carrying `value` and store it; a value no row carries changes nothing.
    void setRomSize(int value);
    void setEEPType(int value);
    void setRamSize(int value);

    // The Info command's presets. A value that no row carries leaves its list blank rather
    // than keeping an earlier cartridge's value there, and returns false. A preset counts as
    // not chosen by the user.
    bool presetRomSize(int value);
    bool presetSave(int type, int size);
    // Blanks the RAM type and RAM size lists: the cartridge has no save memory.
    void clearSave();

    // Checks or clears "Verify the data after writing" (the value the window remembered).
    void setVerify(bool on);

    // Calls `shown` with the RAM type code (SaveType) whenever the RAM type list shows another
    // row, chosen by the user or selected from code; -1 for a blank list.
    void watchRamType(std::function<void(int type)> shown);

    // The lists show a row (a blank list holds no value an operation may use).
    bool hasRomSize() const;
    bool hasSave() const;
    // The user chose a row in the list (or in one of the two save lists) since the last preset.
    // Plain methods, so that the panel's meta-object keeps its ten slots.
    bool romSizeChosen() const { return romSizeChosen_; }
    bool saveChosen() const { return saveChosen_; }

public slots:
    void setSysType(int type);
    void setItem1(int index);
    void setItem2(int index);
    void setItem3(int index);
    void setCheck(int index);
    int getSysType();
    int getRomSize();
    int getEEPType();
    int getRamSize();
    bool getCheckType();

private:
    QComboBox *sysTypeList_;
    QComboBox *romSizeList_;
    QComboBox *ramTypeList_;
    QComboBox *ramSizeList_;
    QCheckBox *verifyCheck_;
    QLabel *sysTypeLabel_;
    QLabel *romSizeLabel_;
    QLabel *ramTypeLabel_;
    QLabel *ramSizeLabel_;
    int32_t sysType = 0;
    int32_t romSize = 0;
    int32_t eepType = 0;
    int32_t ramSize = 0;
    bool checkType = false;
    bool romSizeChosen_ = false;
    bool saveChosen_ = false;
    QVBoxLayout *labelsColumn_;
    QVBoxLayout *listsColumn_;
    QVBoxLayout *checkColumn_;
    QHBoxLayout *row_;
    QVBoxLayout *outer_;
};
