// The commands that start an operation on the worker, and FLASH.

#include "app/main_tab.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "app/console.h"
#include "cartridge/save_type.h"
#include "cartridge/settings.h"
#include "engine/famicom_thread.h"
#include "frontend/app_paths.h"

QString MainTab::scriptPath() const
{
    return mapper_script_path();
}

namespace {

// Says so and returns false when the operation script is not where the worker will look.
bool scriptExists(MainTab &page, const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    page.info(MainTab::tr("Not exists script file :"));
    page.info(path);
    page.console()->output(QStringLiteral("<hr><br>"));
    return false;
}

// Only SRAM saves travel through the reader's commands.
bool saveTypeSupported(MainTab &page, const QString &refusal)
{
    if (page.settings()->getEEPType() == Sram)
        return true;
    page.info(refusal);
    return false;
}

void startOperation(MainTab &page, OperationMode mode, const QString &fileName,
                    const QString &script, const QString &startMessage)
{
    FamicomThread &worker = *page.worker();
    // The previous run has sent its result but its thread may still be finishing; a start
    // request on a running thread would be dropped.
    worker.wait();

    worker.fileName = fileName;
    worker.scriptPath = script;
    worker.mode = mode;
    worker.romSize = page.settings()->getRomSize();
    worker.saveSize = page.settings()->getRamSize();
    worker.verifyAfterWrite = mode == WriteSave && page.settings()->getCheckType();
    worker.cartridgeTitle = page.cartridgeTitle();
    worker.cancelRequested = 0;

    page.setEnabledButtons(false);
    worker.start(QThread::NormalPriority);
    page.info(startMessage + QStringLiteral("\n") + fileName);
}

} // namespace

void MainTab::push_read_rom()
{
    const QString script = scriptPath();
    if (!scriptExists(*this, script))
        return;
    const QString fileName = QFileDialog::getSaveFileName(
            this, tr("Read ROM to..."), QStringLiteral("."), tr("N64 Rom (*.n64)"));
    if (fileName.isEmpty())
        return;
    startOperation(*this, DumpRom, fileName, script, tr("Reading data from ROM to file:"));
}

void MainTab::push_read_ram()
{
    const QString script = scriptPath();
    if (!scriptExists(*this, script)
        || !saveTypeSupported(*this, tr("Not enabled (EEP/FRAM Read) in this client")))
        return;
    const QString fileName = QFileDialog::getSaveFileName(
            this, tr("Read save to..."), QStringLiteral("."), tr("N64 save (*.sav)"));
    if (fileName.isEmpty())
        return;
    startOperation(*this, ReadSave, fileName, script, tr("Reading data from save to file:"));
}

void MainTab::push_write_ram()
{
    const QString script = scriptPath();
    if (!scriptExists(*this, script)
        || !saveTypeSupported(*this, tr("Not enabled (EEP/FRAM Write) in this client")))
        return;
    const QString fileName = QFileDialog::getOpenFileName(
            this, tr("Get Save File."), QStringLiteral("."), tr("N64 Save (*.sav)"));
    if (fileName.isEmpty())
        return;
    startOperation(*this, WriteSave, fileName, script, tr("Writing save to cartridge from file:"));
}

void MainTab::push_write_flash()
{
    info(tr("Not enabled in this client"));
}
