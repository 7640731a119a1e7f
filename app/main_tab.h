#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "app/window_dialogs.h"
#include "cartridge/rom_header.h"
#include "cartridge/save_file_format.h"
#include "engine/operation_mode.h"
#include "engine/operation_request.h"
#include "engine/transfer_figures.h"
#include "frontend/info_thread.h"

class CartridgeMapWidget;
class Console;
class FamicomThread;
class OperationLauncher;
struct CartridgeReport;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class Settings;
struct FileChoice;
struct MessageSink;

// The "N64" page: settings panel, command buttons, console, progress bar and Cancel, and the
// one operation worker.
class MainTab : public QWidget {
    Q_OBJECT

public:
    explicit MainTab(QWidget *parent = nullptr);
    ~MainTab() override;

    // For tests and tools that drive the page.
    Settings *settings() const { return settings_; }
    Console *console() const { return console_; }
    FamicomThread *worker() const { return worker_; }
    // The title the latest Info identified; empty when that Info found no known cartridge.
    // It names the backup that Write RAM takes of the cartridge's save.
    QString cartridgeTitle() const { return cartridgeTitle_; }
    // The identified cartridge as the window names it: its No-Intro name, else its title;
    // empty when the latest Info identified none.
    QString cartridgeName() const { return noIntroName_.isEmpty() ? cartridgeTitle_ : noIntroName_; }
    const QProgressBar *progressBar() const { return progress_; }
    // The map of the latest dump's blocks, under the progress row; hidden until the first dump.
    const CartridgeMapWidget *cartridgeMap() const { return map_; }
    // The dialogs the commands open (the real ones unless replaced), the console's included.
    void setDialogs(const WindowDialogs &dialogs);
    const WindowDialogs &dialogs() const { return dialogs_; }

    // An operation was started and its result has not arrived yet.
    bool operationRunning() const;
    // Info, or the look at the inserted cartridge before an operation, is talking to the
    // reader (on its own thread).
    bool conversationRunning() const;
    // Cancels that conversation; nothing that was to follow it runs.
    void stopConversation();
    // Cancels it and waits a little for it to end; a reader that does not answer by then
    // cannot be waited for, and the program ends without it.
    void endConversation();
    // The running operation writes a save; it is never stopped half-way.
    bool writingSave() const;
    // Cancels the running operation and waits for its thread to end.
    void stopOperation();
    // Keeps the page's settings for the next run of the program (the verify box).
    void rememberSettings() const;

    // Every question the page asks goes through the dialogs set here.
    int ask(const Question &question) { return dialogs_.ask(this, question); }
    // The program is ending: no further operation starts, whatever a question or dialog still
    // open answers.
    void refuseNewOperations() { ending_ = true; }

signals:
    // Info identified another cartridge, or none (an empty name): see cartridgeName().
    void cartridgeNameChanged(const QString &name);

public slots:
    void push_info();
    void push_read_rom();
    void push_read_ram();
    void push_write_flash();
    void push_write_ram();
    void info(const QString &);
    void setProgress(int ile, int max);
    void setEnabledButtons(bool stan);
    void print_error(int err);

private:
    void watchCancel();
    void presetProbedRomSize(const CartridgeReport &report, bool keepUserChoice);
    MessageSink sink();
    QString scriptPath() const;
    OperationLauncher launcher();
    // Starts a conversation with the reader on its thread; `then` runs when it has ended.
    void beginConversation(InfoThread::Task task, std::function<void()> then);
    void conversationEnded();
    // Info's presets of the panel from `report`. With `keepUserChoices`, the values the user
    // chose in the panel stay.
    void applyReport(const CartridgeReport &report, bool keepUserChoices);
    // Runs `next` once the cartridge in the reader is the one the latest Info saw, running Info
    // again first when no Info reached a cartridge yet or another cartridge is in the reader.
    void identifyThen(std::function<void()> next);
    void identifyAgainThen(std::function<void()> next);
    // The panel holds the values `mode` needs, for the identified cartridge.
    bool panelReady(OperationMode mode);
    // A command that starts `mode`: the script is there, the cartridge identified and the panel
    // ready for it; then `next` asks for the file.
    void command(OperationMode mode, std::function<void()> next);
    void chooseRomFile();
    void chooseSaveFileToRead();
    void chooseSaveFileToWrite();
    // The operation buttons and the panel open (idle) or closed with Cancel open (busy).
    void setButtonsIdle(bool idle);
    void startOperation(OperationMode mode, const FileChoice &file, SaveFileFormat format);
    void showFreshMap(uint64_t romSize);
    // A dump of another size than the table gives the identified cartridge goes ahead only when
    // the user says so, at the panel's size or at the table's (which the panel then shows).
    bool romSizeAgreed();
    // The form of a save file: what its name settles, or the user's answer for a name used in
    // both byte orders (and any name chosen under "All files"); nothing when they cancel.
    std::optional<SaveFileFormat> saveFileFormat(const FileChoice &file, bool reading);
    // The last word before Write RAM overwrites the cartridge's save.
    bool confirmSaveWrite(const QString &file, SaveFileFormat format);
    // A write stopped because the file matches the cartridge's save in the other byte order:
    // the form to write it in after all, or nothing.
    std::optional<SaveFileFormat> formAfterAll();
    void writeAgain(SaveFileFormat format);
    // Read RAM and Write RAM are closed for an EEPROM save (`ramType`, the panel's RAM type),
    // with the reason as their tool tip.
    void updateSaveButtons(int ramType);
    SaveTypeSource saveTypeSource() const;
    // An unknown cartridge's save memory: what the bus shows, or none chosen.
    void presetSaveFromBus(const CartridgeReport &report);
    QString defaultBaseName() const;
    QString rememberedFolder(const QString &key) const;
    void rememberFolder(const QString &key, const QString &file) const;
    // The bar's text shows the figures of the transfer while an operation runs.
    void startTransferFigures();
    void startPass(const TransferPass &pass);
    void showJobProgress();
    void stopTransferFigures(bool succeeded);

    WindowDialogs dialogs_;
    Settings *settings_;
    Console *console_;
    QProgressBar *progress_;
    CartridgeMapWidget *map_;
    QPushButton *cancelButton_;
    QPushButton *infoButton_;
    QPushButton *dumpButton_;
    QPushButton *flashButton_;
    QPushButton *readRamButton_;
    QPushButton *writeRamButton_;
    QVBoxLayout *buttonColumn_;
    QHBoxLayout *topRow_;
    QVBoxLayout *consoleBox_;
    QHBoxLayout *progressRow_;
    QVBoxLayout *pageLayout_;
    FamicomThread *worker_;
    InfoThread *conversation_;
    bool conversing_ = false;
    std::function<void()> afterConversation_;
    TransferFigures transferFigures_;
    QElapsedTimer transferClock_;
    bool transferRunning_ = false;
    std::optional<double> transferSpeed_;
    QString cartridgeTitle_;
    QString noIntroName_;
    // The internal name in the header the latest Info read: an unknown cartridge's files take it.
    QString headerName_;
    // The header keys of the cartridge the latest Info reached; nothing when it reached none.
    std::optional<CartridgeKeys> identifiedKeys_;
    // The cartridge table's ROM size for the identified cartridge: a dump is measured against it.
    std::optional<int32_t> tableRomSize_;
    // The ROM size the latest Info measured, when the settings panel has no row for it: a dump
    // with no size chosen reads it.
    std::optional<int32_t> measuredRomSize_;
    // Some Info reached a cartridge since the program started.
    bool cartridgeSeen_ = false;
    // Why no save operation can run on the cartridge the latest Info saw (the table gives it no
    // save memory, or nothing answers on its save memory bus); empty when one can.
    QString noSaveMemory_;
    // The panel's save memory came from the table, or from the bus, at the latest Info.
    bool saveFromTable_ = false;
    bool saveFromBus_ = false;
    bool ending_ = false;
    // Counts finished runs, so that a late timer knows whether its run is still the current one.
    int runsEnded_ = 0;
    // A run this page started has not sent its result yet.
    bool resultAwaited_ = false;
    // How long a cancelled script may take to reach its next native call.
    static constexpr int kScriptAnswerMs = 5000;
    // How long a cancelled conversation may take to finish its read of the reader.
    static constexpr int kReaderAnswerMs = 3000;
    // The latest Info set the panel's ROM size from the table.
    bool romSizeFromTable_ = false;
};
