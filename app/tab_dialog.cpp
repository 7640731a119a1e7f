#include "app/tab_dialog.h"

#include "frontend/operation_launcher.h"

#include <QApplication>
#include <QBoxLayout>
#include <QTabWidget>

#include "app/firmware_update_tab.h"
#include "app/main_tab.h"
#include "app/tab_about.h"

TabDialog::TabDialog(QWidget *parent)
    : QDialog(parent), tabs_(new QTabWidget), layout_(new QVBoxLayout)
{
    setWindowTitle(tr("N64 Driver 3.0 build - ") + QLatin1String(__DATE__));

    tabs_->addTab(new MainTab, tr("N64"));
    tabs_->addTab(new FirmwareUpdateTab, tr("Update"));
    tabs_->addTab(new TabAbout, tr("About"));
    tabs_->setCurrentIndex(0);

    layout_->addWidget(tabs_);
    setLayout(layout_);
}

void configureApplication()
{
    // An unknown style name leaves the current style in place.
    QApplication::setStyle(QStringLiteral("fusion"));
    set_application_identity();
}

void showMainWindow(TabDialog &window)
{
    window.setWindowFlags(Qt::Window);
    window.show();
}
