#include "app/main_tab.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <QProgressBar>
#include <QPushButton>

#include "app/cartridge_map_widget.h"
#include "app/console.h"
#include "app/window_settings.h"
#include "cartridge/save_type.h"
#include "cartridge/settings.h"
#include "engine/famicom_thread.h"
#include "frontend/operation_launcher.h"

MainTab::MainTab(QWidget *parent)
    : QWidget(parent),
      settings_(new Settings(this)),
      console_(new Console(this)),
      progress_(new QProgressBar(this)),
      map_(new CartridgeMapWidget(this)),
      cancelButton_(new QPushButton(tr("Cancel"), this)),
      infoButton_(new QPushButton(tr("Info"), this)),
      dumpButton_(new QPushButton(tr("Dump"), this)),
      flashButton_(new QPushButton(tr("FLASH"), this)),
      readRamButton_(new QPushButton(tr("Read RAM"), this)),
      writeRamButton_(new QPushButton(tr("Write RAM"), this)),
      buttonColumn_(new QVBoxLayout),
      topRow_(new QHBoxLayout),
      consoleBox_(new QVBoxLayout),
      progressRow_(new QHBoxLayout),
      pageLayout_(new QVBoxLayout),
      worker_(nullptr),
      conversation_(new InfoThread(this))
{
    infoButton_->setToolTip(tr("Show cartridge information!"));
    dumpButton_->setToolTip(tr("Dump ROM from cartridge!"));
    readRamButton_->setToolTip(tr("Read SRAM from cartridge!"));
    flashButton_->setToolTip(tr("Flash ROM to a writeable cartridge!"));
    writeRamButton_->setToolTip(tr("Write SRAM to cartridge!"));

    buttonColumn_->addWidget(infoButton_);
    buttonColumn_->addWidget(dumpButton_);
    buttonColumn_->addWidget(flashButton_);
    buttonColumn_->addWidget(readRamButton_);
    buttonColumn_->addWidget(writeRamButton_);
    topRow_->addWidget(settings_);
    topRow_->addLayout(buttonColumn_);
    consoleBox_->addWidget(console_);
    progressRow_->addWidget(progress_);
    progressRow_->addWidget(cancelButton_);
    pageLayout_->addLayout(topRow_);
    pageLayout_->addLayout(consoleBox_);
    pageLayout_->addLayout(progressRow_);
    pageLayout_->addWidget(map_);
    map_->hide();
    setLayout(pageLayout_);

    connect(infoButton_, &QPushButton::clicked, this, &MainTab::push_info);
    connect(dumpButton_, &QPushButton::clicked, this, &MainTab::push_read_rom);
    connect(readRamButton_, &QPushButton::clicked, this, &MainTab::push_read_ram);
    connect(flashButton_, &QPushButton::clicked, this, &MainTab::push_write_flash);
    connect(writeRamButton_, &QPushButton::clicked, this, &MainTab::push_write_ram);

    // The worker lives on this thread and runs its operations on its own, so its reports
    // arrive queued and in order.
    worker_ = new FamicomThread(this);
    connect(worker_, &FamicomThread::set_progress, this, &MainTab::setProgress);
    connect(worker_, &FamicomThread::error, this, &MainTab::print_error);
    connect(worker_, &FamicomThread::log, this, &MainTab::info);
    FamicomThread::RunObserver observer;
    observer.pass = [this](const TransferPass &pass) { startPass(pass); };
    observer.blocks = [this](uint64_t offset, uint64_t length, BlockState state) {
        map_->mark(offset, length, state);
    };
    worker_->observeRun(this, observer);
    connect(cancelButton_, &QPushButton::clicked, worker_, &FamicomThread::canceled);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { watchCancel(); });
    // Info's lines arrive queued, in order, before the conversation's end.
    connect(conversation_, &InfoThread::line, this,
            [this](LineKind, const QString &text) { info(text); });
    connect(conversation_, &InfoThread::separator, this,
            [this] { console_->output(Console::kSeparator); });
    connect(conversation_, &QThread::finished, this, &MainTab::conversationEnded);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { stopConversation(); });

    settings_->watchRamType([this](int type) { updateSaveButtons(type); });

    progress_->setTextVisible(false);
    setProgress(0, 1);
    setEnabledButtons(true);
    // A save write is read back and compared unless the user said otherwise.
    settings_->setVerify(open_window_settings()->value(window_keys::verify, true).toBool());

    info(tr("Karvo Driver Series for N64 3.0 started."));
    info(tr("Not all functions support all dumper device.\r\n"));
    info(tr("\r\n"));
}

MainTab::~MainTab()
{
    // The worker never outlives the page it reports to. A page closed during an operation
    // stops a reading one; a save write is never cut off and is waited for.
    if (writingSave())
        worker_->wait();
    stopOperation();
    endConversation();
}

bool MainTab::operationRunning() const
{
    return worker_->isRunning() || (cancelButton_->isEnabled() && !conversing_);
}

bool MainTab::writingSave() const
{
    return operationRunning() && worker_->mode == WriteSave;
}

void MainTab::stopOperation()
{
    // The request is repeated because a run that is only starting clears it.
    QElapsedTimer waited;
    waited.start();
    while (worker_->isRunning()) {
        worker_->canceled();
        worker_->wait(100);
        // A script caught in a loop that calls no native never sees the request, and nothing
        // can stop the script engine from outside: the program ends without it. No output
        // file is left behind (its temporary file has no name, or is removed as stale later).
        if (waited.elapsed() > kScriptAnswerMs && worker_->isRunning()) {
            info(tr("The operation script does not respond; the program ends without it. "
                    "No file was written."));
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
}

// A Cancel that the script does not answer in time: say so, and how to end it.
void MainTab::watchCancel()
{
    if (!worker_->isRunning() || writingSave())
        return;
    const int run = runsEnded_;
    QTimer::singleShot(kScriptAnswerMs, this, [this, run] {
        if (runsEnded_ == run && worker_->isRunning())
            info(tr("The operation script does not respond to Cancel. Close the window to end "
                    "the program; no file is written."));
    });
}

void MainTab::setDialogs(const WindowDialogs &dialogs)
{
    dialogs_ = dialogs;
    console_->setDialogs(dialogs);
}

void MainTab::rememberSettings() const
{
    open_window_settings()->setValue(window_keys::verify, settings_->getCheckType());
}

void MainTab::info(const QString &text)
{
    console_->output(text);
}

void MainTab::setProgress(int ile, int max)
{
    // The range first, so that the value is checked against the new one.
    progress_->setMinimum(0);
    progress_->setMaximum(max);
    progress_->setValue(ile);
    if (transferRunning_) {
        transferFigures_.update(ile, max, transferClock_.elapsed());
        showJobProgress();
        // The run's closing report (1 of 1) starts figures of its own; the summary keeps the
        // speed of the transfer before it.
        if (const std::optional<double> speed = transferFigures_.bytesPerSecond())
            transferSpeed_ = speed;
        const QString figures = transferFigures_.summary();
        if (figures.isEmpty())
            progress_->resetFormat();
        else
            progress_->setFormat(figures);
    }
}

// A second read of the dump: the bar goes on over the whole job.
void MainTab::startPass(const TransferPass &pass)
{
    if (!transferRunning_)
        return;
    transferFigures_.setPass(pass);
    showJobProgress();
    progress_->setFormat(transferFigures_.summary());
}

// The bar counts the whole job's bytes, every pass of it.
void MainTab::showJobProgress()
{
    const qint64 total = transferFigures_.total();
    if (total <= 0)
        return;
    // A bar counts in int: a job too large for it is counted in units of several bytes.
    const qint64 unit = total / std::numeric_limits<int>::max() + 1;
    progress_->setMaximum(int(total / unit));
    progress_->setValue(int(transferFigures_.done() / unit));
}

void MainTab::setEnabledButtons(bool stan)
{
    setButtonsIdle(stan);
    if (stan)
        stopTransferFigures(false);
    else if (!transferRunning_)
        startTransferFigures();
}

void MainTab::setButtonsIdle(bool idle)
{
    for (QPushButton *button :
         {infoButton_, dumpButton_, readRamButton_, flashButton_, writeRamButton_})
        button->setEnabled(idle);
    cancelButton_->setEnabled(!idle);
    updateSaveButtons(settings_->getEEPType());
    // The panel's values are copied when an operation starts; it stays closed until the end.
    settings_->setEnabled(idle);
}

// An EEPROM save sits on the cartridge's serial line, out of the reader's reach: the save
// buttons say so instead of starting anything.
void MainTab::updateSaveButtons(int ramType)
{
    const bool idle = !cancelButton_->isEnabled();
    const bool eeprom = ramType == Eep;
    readRamButton_->setEnabled(idle && !eeprom);
    writeRamButton_->setEnabled(idle && !eeprom);
    readRamButton_->setToolTip(eeprom ? eeprom_refusal() : tr("Read SRAM from cartridge!"));
    writeRamButton_->setToolTip(eeprom ? eeprom_refusal() : tr("Write SRAM to cartridge!"));
}

void MainTab::startTransferFigures()
{
    transferFigures_ = TransferFigures();
    transferSpeed_.reset();
    transferClock_.start();
    transferRunning_ = true;
    progress_->setTextVisible(true);
    progress_->resetFormat();
}

// An idle bar is empty and shows no text, except the summary of a transfer that just ended
// well: "Done in 0:17, 1.8 MiB/s".
void MainTab::stopTransferFigures(bool succeeded)
{
    if (!transferRunning_)
        return;
    transferRunning_ = false;
    const std::optional<double> speed = transferSpeed_;
    if (!succeeded || !speed) {
        progress_->setTextVisible(false);
        progress_->resetFormat();
        return;
    }
    const qint64 seconds = (transferClock_.elapsed() + 500) / 1000;
    progress_->setFormat(tr("Done in %1, %2")
                             .arg(TransferFigures::durationText(seconds),
                                  TransferFigures::speedText(*speed)));
    progress_->setTextVisible(true);
}

void MainTab::print_error(int err)
{
    ++runsEnded_;
    // The result of a run this page started: its outcome says how it ended.
    const bool ownRun = std::exchange(resultAwaited_, false);
    stopTransferFigures(err == 1);
    setProgress(0, 1);
    setEnabledButtons(true);
    // A save write stopped before writing, as the file matches the save on the cartridge in the
    // other byte order: the user says which order it is in, and it is written after all.
    if (const std::optional<SaveFileFormat> again =
            ownRun && err == 0 ? formAfterAll() : std::nullopt) {
        writeAgain(*again);
        return;
    }
    // A cancelled run has said so in its one line; a run that found no reader is followed by
    // where the client looked and how to point it at one.
    if (ownRun)
        launcher().finish(worker_->lastOutcome());
    else
        launcher().reportResult(err);
}
