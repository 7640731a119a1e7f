#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "engine/operation_mode.h"
#include "engine/transfer_figures.h"

class Console;
class FamicomThread;
class OperationLauncher;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class Settings;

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
    QString scriptPath() const;
    OperationLauncher launcher();
    bool readyFor(OperationMode mode);
    void startOperation(OperationMode mode, const QString &fileName);
    // The bar's text shows the figures of the transfer while an operation runs.
    void startTransferFigures();
    void stopTransferFigures();

    Settings *settings_;
    Console *console_;
    QProgressBar *progress_;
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
    TransferFigures transferFigures_;
    QElapsedTimer transferClock_;
    bool transferRunning_ = false;
    QString cartridgeTitle_;
};
