// The commands that start an operation on the worker, and FLASH.

#include "app/main_tab.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QFileInfo>

#include "app/cartridge_map_widget.h"
#include "app/console.h"
#include "app/file_dialogs.h"
#include "app/window_settings.h"
#include "cartridge/save_file_format.h"
#include "cartridge/settings.h"
#include "cartridge/settings_options.h"
#include "engine/rom_size_probe.h"
#include "engine/famicom_thread.h"
#include "engine/save_order_check.h"
#include "frontend/app_paths.h"
#include "frontend/default_file_name.h"
#include "frontend/operation_launcher.h"

namespace {

// The extension every dump file gets: the dialog offers it as the default name's ending, its
// callback returns it for any filter, and chooseRomFile adds it to a name typed without one.
const QString kRomExtension = QStringLiteral(".z64");

// Translated at each call so that it equals the text the dialogs show; saveFileFormat and
// extensionFor compare a chosen filter against it by value.
QString allFilesFilter()
{
    return QCoreApplication::translate("MainTab", "All files (*)");
}

// The save format a dialog filter stands for; the cartridge's order for any other filter.
SaveFileFormat formatOfFilter(const QString &filter)
{
    // Matches the filter text against each format's own filter; "All files", or any other text,
    // falls through to Native.
    for (const SaveFileFormat format : AllSaveFileFormats)
        if (filter == save_file_format_filter(format))
            return format;
    return SaveFileFormat::Native;
}

// The save dialogs' filters: one for each save format, in the order of AllSaveFileFormats, then
// "All files" last.
QStringList saveFilters()
{
    QStringList filters;
    for (const SaveFileFormat format : AllSaveFileFormats)
        filters << save_file_format_filter(format);
    return filters << allFilesFilter();
}

// Names that saves in either byte order go by.
bool nameOfBothOrders(const QString &path)
{
    // The suffix is lowercased, so "GAME.SRA" counts as well; a name with no suffix is not one of
    // these.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("sra") || suffix == QLatin1String("fla")
        || suffix == QLatin1String("eep");
}

// `path` with `extension` added when its file name has none.
QString withExtension(const QString &path, const QString &extension)
{
    // An empty path (a cancelled dialog) stays empty, and a name with any suffix keeps it even
    // when it is not `extension`: "game" becomes "game.z64", but "game.bin" stays "game.bin".
    return path.isEmpty() || !QFileInfo(path).suffix().isEmpty() ? path : path + extension;
}

} // namespace

QString MainTab::scriptPath() const
{
    return default_script_path();
}

OperationLauncher MainTab::launcher()
{
    // A new launcher on each call, reporting through the page's message sink.
    return OperationLauncher(sink());
}

bool MainTab::panelReady(OperationMode mode)
{
    // A dump needs only a ROM size, either chosen in the panel or measured by the latest Info; the
    // save checks below are for the other modes.
    if (mode == DumpRom) {
        if (settings_->hasRomSize() || measuredRomSize_)
            return true;
        info(tr("Choose the ROM size in the settings panel first."));
        return false;
    }
    // The panel has no row for "none": that fact of the latest Info is kept here, until the
    // user sets the save memory by hand.
    if (!noSaveMemory_.isEmpty() && !settings_->saveChosen()) {
        info(noSaveMemory_);
        return false;
    }
    // Reached only when no "no save memory" reason applies, or the user has since chosen the save
    // memory by hand.
    if (settings_->hasSave())
        return true;
    info(tr("Choose the RAM type and RAM size in the settings panel first."));
    return false;
}

// The checks that come before the file dialog: the script first, then the cartridge in the
// reader (a conversation on its own thread), then the panel; `next` asks for the file.
void MainTab::command(OperationMode mode, std::function<void()> next)
{
    // The script is checked before anything touches the reader, so a missing script starts no
    // conversation; a second command while one is talking is dropped.
    if (conversing_ || ending_ || !launcher().scriptReady(scriptPath()))
        return;
    // `next` is moved into the closure because identifyThen may run it only after a conversation
    // on the reader's thread has ended. ending_ and the panel are checked again then, since the
    // program may have begun ending meanwhile and an Info run may have preset the panel anew.
    identifyThen([this, mode, next = std::move(next)] {
        if (!ending_ && panelReady(mode)
            && launcher().saveTypeSupported(mode, settings_->getEEPType()))
            next();
    });
}

// The name the dialogs offer: the No-Intro name, else the title, else the header's own name,
// else "cartridge".
QString MainTab::defaultBaseName() const
{
    CartridgeNames names;
    names.noIntroName = noIntroName_;
    names.title = cartridgeTitle_;
    names.headerName = headerName_;
    return default_file_base_name(names);
}

QString MainTab::rememberedFolder(const QString &key) const
{
    const QString folder = open_window_settings()->value(key).toString();
    // A remembered folder that is empty or is no longer a directory gives way to the default
    // dialog folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : default_dialog_folder();
}

void MainTab::rememberFolder(const QString &key, const QString &file) const
{
    // The folder of the chosen file is kept under `key`, so the next dialog of that kind opens
    // there.
    open_window_settings()->setValue(key, QFileInfo(file).absolutePath());
}

SaveTypeSource MainTab::saveTypeSource() const
{
    // A save type set by hand wins over any preset; with no preset from either source it counts as
    // the user's as well. When both flags are set, the table wins over the bus.
    if (settings_->saveChosen() || (!saveFromTable_ && !saveFromBus_))
        return SaveTypeSource::User;
    return saveFromTable_ ? SaveTypeSource::Table : SaveTypeSource::Bus;
}

std::optional<SaveFileFormat> MainTab::saveFileFormat(const FileChoice &file, bool reading)
{
    // The decision goes in three steps: a name that settles the form wins; then a filter for one
    // format, unless the name is used in both orders or "All files" was chosen; only then is the
    // user asked.
    if (const std::optional<SaveFileFormat> named = save_file_format_of_name(file.path))
        return named;
    if (!nameOfBothOrders(file.path) && file.filter != allFilesFilter())
        return formatOfFilter(file.filter);
    const auto settings = open_window_settings();
    const QString remembered = settings->value(window_keys::saveByteOrder).toString();
    const std::optional<SaveFileFormat> last = parse_save_file_format(remembered);
    // The question preselects the order last answered (kept under its CLI name); when none is kept
    // or it does not parse, the order of the chosen filter.
    const bool swapped = last ? *last == SaveFileFormat::Swapped
                              : formatOfFilter(file.filter) == SaveFileFormat::Swapped;
    const QString name = QFileInfo(file.path).fileName();
    Question question;
    question.title = tr("Byte order of the save file");
    // With `reading` the cartridge is read and the file written, hence "be written"; otherwise the
    // file already exists and its order is asked.
    question.text = (reading ? tr("In which byte order shall %1 be written?")
                             : tr("Which byte order is %1 in?"))
                        .arg(name)
        + QStringLiteral("\n\n")
        + tr("Saves go by this name in both orders. Cartridge order: as ares, MiSTer and "
             "flash carts keep them. Word-swapped: every 32-bit word byte-reversed, as "
             "Project64 and mupen64plus keep them.");
    question.verbs = QStringList{tr("Cartridge Order"), tr("Word-Swapped")};
    question.preselected = swapped ? 1 : 0;
    // A negative answer (the dialog closed) gives nothing; answer 1 is Word-Swapped, in the order
    // of the verbs.
    const int answer = ask(question);
    if (answer < 0)
        return std::nullopt;
    const SaveFileFormat chosen = answer == 1 ? SaveFileFormat::Swapped : SaveFileFormat::Native;
    // Only an answer is remembered, so a cancelled question leaves the last order as it was.
    settings->setValue(window_keys::saveByteOrder, save_file_format_cli_name(chosen));
    return chosen;
}

bool MainTab::confirmSaveWrite(const QString &file, SaveFileFormat format)
{
    // cartridgeTitle_ is empty when the latest Info found no known cartridge, and the question
    // then names no title.
    const QString cartridge = cartridgeTitle_.isEmpty()
        ? tr("the cartridge")
        : tr("the cartridge \"%1\"").arg(cartridgeTitle_);
    Question question;
    question.title = tr("Write the save?");
    question.text = tr("Write %1 (%2) to %3?").arg(QFileInfo(file).fileName(),
                                                   save_file_format_caption(format), cartridge)
        + QStringLiteral("\n\n")
        + tr("The save on the cartridge is replaced. It is read and kept as a backup first, "
             "in %1.")
              .arg(backup_dir());
    question.verbs = QStringList{tr("Write Save")};
    // Only the single verb, answer 0, confirms; closing the dialog or any other answer declines.
    return ask(question) == 0;
}

std::optional<SaveFileFormat> MainTab::formAfterAll()
{
    const OperationOutcome &outcome = worker_->lastOutcome();
    // The question comes only after a Write RAM whose outcome reports an order mismatch, and never
    // while the program is ending.
    if (worker_->mode != WriteSave || !outcome.orderMismatch || ending_)
        return std::nullopt;
    const SaveOrderMismatch &mismatch = *outcome.orderMismatch;
    const SaveFileFormat chosen = worker_->request().saveFormat;
    // Shares are fractions rounded to whole percent: 0.974 shows as 97.
    const auto percent = [](double share) { return qRound(share * 100); };
    Question question;
    question.title = tr("Byte order of the save file");
    question.text = tr("The file matches the save on the cartridge in the other byte order: "
                       "%1% of its bytes agree read %2, %3% read %4, as chosen. Nothing "
                       "was written to the cartridge yet.")
                        .arg(percent(mismatch.comparison.otherOrder))
                        .arg(byte_order_reading(mismatch.matches))
                        .arg(percent(mismatch.comparison.asGiven))
                        .arg(byte_order_reading(chosen));
    question.verbs = QStringList{mismatch.matches == SaveFileFormat::Swapped
                                     ? tr("Write Word-Swapped")
                                     : tr("Write In Cartridge Order"),
                                 tr("Write As Chosen")};
    // Answer 0 writes in the order that matched, 1 keeps the form first chosen, and anything else
    // (the dialog closed) writes nothing.
    switch (ask(question)) {
    case 0:
        return mismatch.matches;
    case 1:
        return chosen;
    default:
        return std::nullopt;
    }
}

// The stopped write again, in the form the user chose now, without a second stop.
void MainTab::writeAgain(SaveFileFormat format)
{
    // The stopped run's thread has to end before its request is copied and the worker started
    // again; the copy keeps the file, sizes and types, and only the form changes.
    worker_->wait();
    OperationRequest request = worker_->request();
    request.saveFormat = format;
    request.saveFormatConfirmed = true;
    // Only a byte order is remembered as the last answer; a RetroArch form leaves the remembered
    // order as it was.
    if (format != SaveFileFormat::RetroArch)
        open_window_settings()->setValue(window_keys::saveByteOrder,
                                         save_file_format_cli_name(format));
    setEnabledButtons(false);
    resultAwaited_ = true;
    launcher().startAgain(*worker_, request);
    info(tr("Writing the file %1, as asked.").arg(byte_order_reading(format)));
}

void MainTab::startOperation(OperationMode mode, const FileChoice &file, SaveFileFormat format)
{
    // Checked again here because a file dialog or question may have been open while the program
    // began ending.
    if (ending_)
        return;
    // A name whose bytes are not UTF-8 reaches the window already changed (each such byte
    // became U+FFFD): working on it would touch another file than the one chosen.
    if (file.path.contains(QChar(QChar::ReplacementCharacter))) {
        info(tr("The file name is not valid UTF-8, so the window cannot keep it exactly; rename "
                "the file or use n64-reader."));
        return;
    }
    OperationRequest request;
    request.mode = mode;
    request.fileName = file.path;
    request.scriptPath = scriptPath();
    // A size the probe measured that the panel has no row for is read as measured, until the
    // user chooses one.
    const bool measured = !settings_->hasRomSize() && measuredRomSize_;
    request.romSize = measured ? *measuredRomSize_ : settings_->getRomSize();
    request.saveSize = settings_->getRamSize();
    request.saveType = settings_->getEEPType();
    request.saveTypeSource = saveTypeSource();
    request.saveFormat = format;
    request.verifyAfterWrite = settings_->getCheckType();
    request.cartridgeTitle = cartridgeTitle_;
    request.romSizeSource = measured                   ? RomSizeSource::Probe
        : settings_->romSizeChosen()                   ? RomSizeSource::User
        : romSizeFromTable_                            ? RomSizeSource::Table
                                                       : RomSizeSource::Probe;
    request.tableRomSize = tableRomSize_;
    // The verify box is kept before the run starts.
    rememberSettings();
    // Only a dump shows the map, sized to the ROM size the request reads, measured or chosen.
    if (mode == DumpRom)
        showFreshMap(uint64_t(request.romSize));
    // The buttons close and resultAwaited_ is set before the launch, so the run counts as this
    // page's when its result arrives.
    setEnabledButtons(false);
    resultAwaited_ = true;
    launcher().start(*worker_, request);
}

// The map of the dump about to run, every block unread; it stays after the dump.
void MainTab::showFreshMap(uint64_t romSize)
{
    map_->reset(romSize);
    // show() is needed because the map stays hidden until the first dump.
    map_->show();
}

void MainTab::push_read_rom()
{
    // The size is settled before the file dialog, so declining the size question asks for no file.
    command(DumpRom, [this] {
        if (romSizeAgreed())
            chooseRomFile();
    });
}

bool MainTab::romSizeAgreed()
{
    const int32_t chosen = settings_->getRomSize();
    // No question when the table gives no size, a size of zero or less, or the same size as the
    // panel.
    if (!tableRomSize_ || *tableRomSize_ <= 0 || chosen == *tableRomSize_)
        return true;
    const int32_t table = *tableRomSize_;
    const QString chosenText = rom_size_text(chosen);
    const QString tableText = rom_size_text(table);
    Question question;
    question.title = tr("ROM size");
    question.text = tr("The cartridge table gives %1 a ROM of %2; the settings panel is set to "
                       "%3.")
                         .arg(cartridgeName(), tableText, chosenText);
    // With a table size of 32 MiB and a panel set to 16 MiB, the details warn that the end is left
    // out; at 64 MiB, that the dump reads past the end.
    question.details = chosen < table
        ? tr("A dump of %1 leaves the end of the ROM out.").arg(chosenText)
        : tr("A dump of %1 reads past the end the table gives; keep it only for a cartridge "
             "that holds more.")
              .arg(chosenText);
    question.verbs = QStringList{tr("Dump %1").arg(chosenText)};
    // The table's size, when the panel has a row for it, is the answer Enter gives.
    const bool tableRow = std::any_of(std::begin(RomSizeOptions), std::end(RomSizeOptions),
                                      [table](const SettingsOption &option) {
                                          return option.value == table;
                                      });
    if (tableRow) {
        question.verbs << tr("Dump %1").arg(tableText);
        question.preselected = 1;
    } else {
        question.preselected = kKeep;
    }
    switch (ask(question)) {
    case 0:
        return true;
    case 1:
        // The table's size is taken only when presetRomSize accepts it; the flag then marks the
        // size as the table's in the request, and a refusal stops the dump.
        romSizeFromTable_ = settings_->presetRomSize(table);
        return romSizeFromTable_;
    default:
        return false;
    }
}

void MainTab::push_read_ram()
{
    command(ReadSave, [this] { chooseSaveFileToRead(); });
}

void MainTab::push_write_ram()
{
    command(WriteSave, [this] { chooseSaveFileToWrite(); });
}

void MainTab::chooseRomFile()
{
    // What is written is the cartridge's own big-endian order: a .z64 file. No .n64 filter,
    // since that name stands for a byte order the dump does not have.
    const QStringList filters{tr("N64 ROM, big-endian (*.z64)"), tr("All files (*)")};
    // The callback gives the extension for whichever filter is selected, and for a ROM that is
    // always .z64.
    FileChoice file = dialogs_.saveFile(this, tr("Read ROM to..."),
                                        rememberedFolder(window_keys::romFolder),
                                        defaultBaseName() + kRomExtension, filters,
                                        [](const QString &) { return kRomExtension; });
    if (file.path.isEmpty())
        return;
    file.path = withExtension(file.path, kRomExtension);
    rememberFolder(window_keys::romFolder, file.path);
    startOperation(DumpRom, file, SaveFileFormat::Native);
}

void MainTab::chooseSaveFileToRead()
{
    // The save kind comes from the panel's RAM type and size; when they give none, every filter
    // gets ".sav".
    const std::optional<SaveKind> kind =
        save_kind(settings_->getEEPType(), settings_->getRamSize());
    const auto extensionFor = [kind](const QString &filter) {
        // A known kind with a format's filter gives that format's extension for the kind; "All
        // files", or no kind, gives ".sav".
        return kind && filter != allFilesFilter() ? save_file_extension(formatOfFilter(filter), *kind)
                                                  : QStringLiteral(".sav");
    };
    FileChoice file = dialogs_.saveFile(this, tr("Read save to..."),
                                        rememberedFolder(window_keys::saveFolder),
                                        defaultBaseName() + extensionFor(QString()), saveFilters(),
                                        extensionFor);
    if (file.path.isEmpty())
        return;
    // The extension of the finally chosen filter is added before the form is settled, so
    // saveFileFormat sees the completed name.
    file.path = withExtension(file.path, extensionFor(file.filter));
    rememberFolder(window_keys::saveFolder, file.path);
    const std::optional<SaveFileFormat> format = saveFileFormat(file, true);
    if (format)
        startOperation(ReadSave, file, *format);
}

void MainTab::chooseSaveFileToWrite()
{
    // The file must already exist, so no extension is added to its name.
    const FileChoice file = dialogs_.openFile(this, tr("Get Save File."),
                                              rememberedFolder(window_keys::saveFolder),
                                              saveFilters());
    if (file.path.isEmpty())
        return;
    // The folder is kept before the form question, so cancelling that question still remembers it.
    rememberFolder(window_keys::saveFolder, file.path);
    const std::optional<SaveFileFormat> format = saveFileFormat(file, false);
    if (!format)
        return;
    // The file is checked against the panel's RAM type and size, in the chosen form, before the
    // last confirmation; a failed check ends the command.
    if (!launcher().saveFileFits(file.path, settings_->getEEPType(), settings_->getRamSize(),
                                 *format))
        return;
    if (confirmSaveWrite(file.path, *format))
        startOperation(WriteSave, file, *format);
}

void MainTab::push_write_flash()
{
    // FLASH starts no operation; it only prints this line to the console.
    info(tr("Not enabled in this client"));
}
