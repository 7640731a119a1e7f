// The commands that start an operation on the worker, and FLASH.

#include "app/main_tab.h"

#include <QFileDialog>

#include "app/console.h"
#include "cartridge/settings.h"
#include "engine/famicom_thread.h"
#include "frontend/operation_launcher.h"

QString MainTab::scriptPath() const
{
    return default_script_path();
}

OperationLauncher MainTab::launcher()
{
    return OperationLauncher({[this](const QString &text) { info(text); },
                              [this] { console_->output(QStringLiteral("<hr><br>")); }});
}

// The checks that come before the file dialog.
bool MainTab::readyFor(OperationMode mode)
{
    const OperationLauncher launch = launcher();
    return launch.scriptReady(scriptPath())
        && launch.saveTypeSupported(mode, settings_->getEEPType());
}

void MainTab::startOperation(OperationMode mode, const QString &fileName)
{
    // The previous run has sent its result but its thread may still be finishing; a start
    // request on a running thread would be dropped.
    worker_->wait();

    OperationChoice choice;
    choice.mode = mode;
    choice.fileName = fileName;
    choice.scriptPath = scriptPath();
    choice.romSize = settings_->getRomSize();
    choice.saveSize = settings_->getRamSize();
    choice.verifyAfterWrite = settings_->getCheckType();
    choice.cartridgeTitle = cartridgeTitle_;
    const OperationLauncher launch = launcher();
    const OperationRequest request = launch.request(choice);
    worker_->setRequest(request);
    worker_->cancelRequested = 0;

    setEnabledButtons(false);
    worker_->start(QThread::NormalPriority);
    launch.announce(request);
}

void MainTab::push_read_rom()
{
    if (!readyFor(DumpRom))
        return;
    const QString fileName = QFileDialog::getSaveFileName(
            this, tr("Read ROM to..."), QStringLiteral("."), tr("N64 Rom (*.n64)"));
    if (fileName.isEmpty())
        return;
    startOperation(DumpRom, fileName);
}

void MainTab::push_read_ram()
{
    if (!readyFor(ReadSave))
        return;
    const QString fileName = QFileDialog::getSaveFileName(
            this, tr("Read save to..."), QStringLiteral("."), tr("N64 save (*.sav)"));
    if (fileName.isEmpty())
        return;
    startOperation(ReadSave, fileName);
}

void MainTab::push_write_ram()
{
    if (!readyFor(WriteSave))
        return;
    const QString fileName = QFileDialog::getOpenFileName(
            this, tr("Get Save File."), QStringLiteral("."), tr("N64 Save (*.sav)"));
    if (fileName.isEmpty())
        return;
    startOperation(WriteSave, fileName);
}

void MainTab::push_write_flash()
{
    info(tr("Not enabled in this client"));
}
