#pragma once

#include <QGroupBox>
#include <cstdint>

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
    QVBoxLayout *labelsColumn_;
    QVBoxLayout *listsColumn_;
    QVBoxLayout *checkColumn_;
    QHBoxLayout *row_;
    QVBoxLayout *outer_;
};
