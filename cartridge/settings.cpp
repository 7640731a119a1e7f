#include "cartridge/settings.h"

// Placeholder until the settings panel lands.
Settings::Settings(QWidget *parent) : QGroupBox(tr("Settings"), parent) {}
void Settings::updateItems(int) {}
void Settings::setRomSize(int) {}
void Settings::setEEPType(int) {}
void Settings::setRamSize(int) {}
void Settings::setSysType(int) {}
void Settings::setItem1(int) {}
void Settings::setItem2(int) {}
void Settings::setItem3(int) {}
void Settings::setCheck(int) {}
int Settings::getSysType() { return sysType; }
int Settings::getRomSize() { return romSize; }
int Settings::getEEPType() { return eepType; }
int Settings::getRamSize() { return ramSize; }
bool Settings::getCheckType() { return checkType; }
