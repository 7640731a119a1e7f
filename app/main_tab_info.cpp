// The Info command: the cartridge report on the console, and the settings panel preset from the
// row found.

#include "app/main_tab.h"

#include <QString>

#include "app/console.h"
#include "frontend/info_report.h"
#include "cartridge/settings.h"

void MainTab::push_info()
{
    const CartridgeReport report = report_cartridge(
        {[this](const QString &text) { info(text); },
         [this] { console_->output(QStringLiteral("<hr><br>")); }});
    // A title from an earlier Info must not name the backup of another cartridge's save.
    cartridgeTitle_.clear();
    if (report.outcome != CartridgeReport::Outcome::Identified)
        return;
    cartridgeTitle_ = report.cartridge.title;

    const CartridgeInfo &cartridge = report.cartridge;
    if (cartridge.saveSize != 0) {
        settings_->setEEPType(cartridge.saveType);
        settings_->setRamSize(cartridge.saveSize);
    }
    settings_->setRomSize(cartridge.romSize);
}
