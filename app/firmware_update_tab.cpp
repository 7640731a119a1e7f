/*
 * Builds the firmware update page from a button, a console and a progress bar stacked vertically.
 * The button only prints that updating is not enabled. print_error ends a run by printing its
 * outcome and a separator, then returns the bar and the button to idle.
 */
#include "app/firmware_update_tab.h"

#include <QBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include "app/console.h"

FirmwareUpdateTab::FirmwareUpdateTab(QWidget *parent)
    : QWidget(parent),
      console_(new Console(this)),
      progress_(new QProgressBar(this)),
      updateButton_(new QPushButton(tr("Update Firmware"), this)),
      buttonBox_(new QVBoxLayout),
      consoleBox_(new QVBoxLayout),
      progressRow_(new QHBoxLayout),
      pageLayout_(new QVBoxLayout(this))
{
    buttonBox_->addWidget(updateButton_);
    consoleBox_->addWidget(console_);
    progressRow_->addWidget(progress_);
    pageLayout_->addLayout(buttonBox_);
    pageLayout_->addLayout(consoleBox_);
    pageLayout_->addLayout(progressRow_);

    connect(updateButton_, &QPushButton::clicked, this, &FirmwareUpdateTab::push_update);

    // A range of 0 to 1 at value 0 leaves the bar empty.
    setProgress(0, 1);

    info(tr("First turn off anti-virus software."));
    info(tr("Next press \"Update Firmware\" to update firmware."));
    info(tr("\r\n"));
}

void FirmwareUpdateTab::push_update()
{
    info(tr("Not enabled in this client"));
}

void FirmwareUpdateTab::info(const QString &text)
{
    console_->output(text);
}

void FirmwareUpdateTab::setEnabledButtons(bool stan)
{
    updateButton_->setEnabled(stan);
}

void FirmwareUpdateTab::setProgress(int ile, int max)
{
    // The range first, so that the value is checked against the new one.
    progress_->setMinimum(0);
    progress_->setMaximum(max);
    progress_->setValue(ile);
}

void FirmwareUpdateTab::print_error(int err)
{
    // Only 0 and 1 print a line; any other code gets just the separator and the reset.
    if (err == 0)
        info(tr(">Operation failure."));
    else if (err == 1)
        info(tr(">Success!"));
    console_->output(QStringLiteral("<hr><br>"));
    setProgress(0, 1);
    setEnabledButtons(true);
}
