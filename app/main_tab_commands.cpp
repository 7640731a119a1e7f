// The commands that start an operation on the worker, and FLASH.

#include "app/main_tab.h"

#include <QDir>
#include <QFileInfo>

#include "app/console.h"
#include "app/file_dialogs.h"
#include "app/window_settings.h"
#include "cartridge/save_file_format.h"
#include "cartridge/settings.h"
#include "engine/famicom_thread.h"
#include "frontend/default_file_name.h"
#include "frontend/operation_launcher.h"
#include "frontend/save_file_check.h"

namespace {

const QString kRomExtension = QStringLiteral(".z64");

// The save format a dialog filter stands for; the cartridge's order for any other filter.
SaveFileFormat formatOfFilter(const QString &filter)
{
    for (const SaveFileFormat format : AllSaveFileFormats)
        if (filter == save_file_format_filter(format))
            return format;
    return SaveFileFormat::Native;
}

QStringList saveFilters()
{
    QStringList filters;
    for (const SaveFileFormat format : AllSaveFileFormats)
        filters << save_file_format_filter(format);
    return filters;
}

// `path` with `extension` added when its file name has none.
QString withExtension(const QString &path, const QString &extension)
{
    return path.isEmpty() || !QFileInfo(path).suffix().isEmpty() ? path : path + extension;
}

} // namespace

QString MainTab::scriptPath() const
{
    return default_script_path();
}

OperationLauncher MainTab::launcher()
{
    return OperationLauncher(sink());
}

bool MainTab::panelReady(OperationMode mode)
{
    if (mode == DumpRom) {
        if (settings_->hasRomSize())
            return true;
        info(tr("Choose the ROM size in the settings panel first."));
        return false;
    }
    // The panel has no row for "none": that fact of the latest Info is kept here, until the
    // user sets the save memory by hand.
    if (noSaveMemory_ && !settings_->saveChosen()) {
        info(tr("This cartridge has no save memory."));
        return false;
    }
    if (settings_->hasSave())
        return true;
    info(tr("Choose the RAM type and RAM size in the settings panel first."));
    return false;
}

// The checks that come before the file dialog.
bool MainTab::readyFor(OperationMode mode)
{
    // The previous run has sent its result but its thread may still be finishing: it may hold
    // the reader, which the look at the cartridge needs, and a start request on a running
    // thread would be dropped.
    worker_->wait();
    const OperationLauncher launch = launcher();
    return launch.scriptReady(scriptPath()) && identifyFirst() && panelReady(mode)
        && launch.saveTypeSupported(mode, settings_->getEEPType());
}

// The name the dialogs offer: the No-Intro name, else the title, else "cartridge".
QString MainTab::defaultBaseName() const
{
    CartridgeNames names;
    names.noIntroName = noIntroName_;
    names.title = cartridgeTitle_;
    return default_file_base_name(names);
}

QString MainTab::rememberedFolder(const QString &key) const
{
    const QString folder = open_window_settings()->value(key).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : default_dialog_folder();
}

void MainTab::rememberFolder(const QString &key, const QString &file) const
{
    open_window_settings()->setValue(key, QFileInfo(file).absolutePath());
}

void MainTab::startOperation(OperationMode mode, const FileChoice &file)
{
    // A name whose bytes are not UTF-8 reaches the window already changed (each such byte
    // became U+FFFD): working on it would touch another file than the one chosen.
    if (file.path.contains(QChar(QChar::ReplacementCharacter))) {
        info(tr("The file name is not valid UTF-8, so the window cannot keep it exactly; rename "
                "the file or use n64-reader."));
        return;
    }
    OperationChoice choice;
    choice.mode = mode;
    choice.fileName = file.path;
    choice.scriptPath = scriptPath();
    choice.romSize = settings_->getRomSize();
    choice.saveSize = settings_->getRamSize();
    choice.saveType = settings_->getEEPType();
    choice.saveFormat = formatOfFilter(file.filter);
    choice.verifyAfterWrite = settings_->getCheckType();
    choice.cartridgeTitle = cartridgeTitle_;
    choice.romSizeSource = settings_->romSizeChosen() ? RomSizeSource::User
        : romSizeFromTable_                           ? RomSizeSource::Table
                                                      : RomSizeSource::Probe;
    const OperationLauncher launch = launcher();
    const OperationRequest request = launch.request(choice);
    worker_->setRequest(request);
    worker_->cancelRequested = 0;
    rememberSettings();

    setEnabledButtons(false);
    worker_->start(QThread::NormalPriority);
    launch.announce(request);
}

void MainTab::push_read_rom()
{
    if (!readyFor(DumpRom))
        return;
    // What is written is the cartridge's own big-endian order: a .z64 file. No .n64 filter,
    // since that name stands for a byte order the dump does not have.
    const QStringList filters{tr("N64 ROM, big-endian (*.z64)"), tr("All files (*)")};
    FileChoice file = dialogs_.saveFile(this, tr("Read ROM to..."),
                                        rememberedFolder(window_keys::romFolder),
                                        defaultBaseName() + kRomExtension, filters,
                                        [](const QString &) { return kRomExtension; });
    if (file.path.isEmpty())
        return;
    file.path = withExtension(file.path, kRomExtension);
    rememberFolder(window_keys::romFolder, file.path);
    startOperation(DumpRom, file);
}

void MainTab::push_read_ram()
{
    if (!readyFor(ReadSave))
        return;
    const std::optional<SaveKind> kind =
        save_kind(settings_->getEEPType(), settings_->getRamSize());
    const auto extensionFor = [kind](const QString &filter) {
        return kind ? save_file_extension(formatOfFilter(filter), *kind) : QStringLiteral(".sav");
    };
    FileChoice file = dialogs_.saveFile(this, tr("Read save to..."),
                                        rememberedFolder(window_keys::saveFolder),
                                        defaultBaseName() + extensionFor(QString()), saveFilters(),
                                        extensionFor);
    if (file.path.isEmpty())
        return;
    file.path = withExtension(file.path, extensionFor(file.filter));
    rememberFolder(window_keys::saveFolder, file.path);
    startOperation(ReadSave, file);
}

void MainTab::push_write_ram()
{
    if (!readyFor(WriteSave))
        return;
    const FileChoice file = dialogs_.openFile(this, tr("Get Save File."),
                                              rememberedFolder(window_keys::saveFolder),
                                              saveFilters());
    if (file.path.isEmpty())
        return;
    rememberFolder(window_keys::saveFolder, file.path);
    const QString mismatch = save_file_mismatch(file.path, settings_->getEEPType(),
                                                settings_->getRamSize(), formatOfFilter(file.filter));
    if (!mismatch.isEmpty()) {
        info(mismatch);
        info(tr("The save was not written."));
        return;
    }
    startOperation(WriteSave, file);
}

void MainTab::push_write_flash()
{
    info(tr("Not enabled in this client"));
}
