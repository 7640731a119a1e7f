#include "app/tab_dialog.h"

#include "frontend/app_paths.h"
#include "frontend/operation_launcher.h"
#include "frontend/session_log.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QTabWidget>
#include <csignal>

#include "app/console.h"
#include "app/firmware_update_tab.h"
#include "app/main_tab.h"
#include "app/tab_about.h"
#include "app/window_menu.h"
#include "app/window_settings.h"
#include "engine/famicom_thread.h"

namespace {

QString signalName(int signo)
{
    switch (signo) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        break;
    }
    return QStringLiteral("Signal %1").arg(signo);
}

const QString kProductName = QStringLiteral("N64 Reader");
// What a window manager's frame may add around a window: a title bar above it and a border on
// the other sides. The frame is only known once the window is shown.
constexpr int kTitleBarRoom = 40;
constexpr int kBorderRoom = 8;

// "45% done", or nothing while the bar shows no measure (identifying, preparing).
QString progressText(const QProgressBar &bar)
{
    if (bar.maximum() <= bar.minimum())
        return QString();
    const qint64 percent = qint64(bar.value() - bar.minimum()) * 100 / (bar.maximum() - bar.minimum());
    return QCoreApplication::translate("TabDialog", "%1% done").arg(percent);
}

} // namespace

TabDialog::TabDialog(QWidget *parent)
    : QDialog(parent),
      tabs_(new QTabWidget),
      layout_(new QVBoxLayout),
      mainTab_(new MainTab),
      about_(new TabAbout),
      menuBar_(nullptr)
{
    setWindowTitle(kProductName);

    tabs_->addTab(mainTab_, tr("N64"));
    tabs_->addTab(new FirmwareUpdateTab, tr("Update"));
    tabs_->addTab(about_, tr("About"));
    tabs_->setCurrentIndex(0);

    menuBar_ = create_window_menu(this);
    layout_->setMenuBar(menuBar_);
    layout_->addWidget(tabs_);
    setLayout(layout_);

    // Connected after the page, so the page has shown the result when this runs.
    connect(mainTab_->worker(), &FamicomThread::error, this, &TabDialog::operationEnded,
            Qt::QueuedConnection);
    connect(mainTab_, &MainTab::cartridgeNameChanged, this, &TabDialog::showCartridgeName);
    // A session that ends while the window is open still keeps its size.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            rememberWindow();
    });
}

void TabDialog::attachLog(SessionLog *log)
{
    mainTab_->console()->setLog(log);
    about_->setLogFile(log && log->isOpen() ? log->path() : QString());
}

void TabDialog::setDialogs(const WindowDialogs &dialogs)
{
    dialogs_ = dialogs;
    mainTab_->setDialogs(dialogs);
    for (Console *console : findChildren<Console *>())
        console->setDialogs(dialogs);
}

// Escape, or a close that already passed its checks.
void TabDialog::reject()
{
    if (closing_) {
        QDialog::reject();
        return;
    }
    if (mainTab_->operationRunning()) {
        mainTab_->info(tr("An operation is running: press Cancel to stop it."));
        return;
    }
    // A stray Escape must not end the program.
    Question question;
    question.title = tr("Quit %1").arg(kProductName);
    question.text = tr("Quit %1?").arg(kProductName);
    question.verbs = QStringList{tr("Quit")};
    // Enter keeps the program running; quitting takes a deliberate choice.
    question.preselected = kKeep;
    if (dialogs_.ask(this, question) == 0)
        close();
}

void TabDialog::closeEvent(QCloseEvent *event)
{
    if (!mayCloseNow()) {
        event->ignore();
        return;
    }
    rememberWindow();
    mainTab_->rememberSettings();
    closing_ = true;
    QDialog::closeEvent(event);
    closing_ = false;
}

bool TabDialog::mayCloseNow()
{
    // Info, or the look at the cartridge before an operation, stops; a reader that does not
    // answer is not waited for.
    mainTab_->stopConversation();
    if (!mainTab_->operationRunning())
        return true;
    if (mainTab_->writingSave()) {
        if (!closeWhenDone_)
            mainTab_->info(tr("The save write finishes first; the window closes when it is done."));
        closeWhenDone_ = true;
        return false;
    }
    if (endingSignal_ == 0 && !confirmStopAndQuit())
        return false;
    mainTab_->stopOperation();
    return true;
}

void TabDialog::endOnSignal(int signo)
{
    const bool first = endingSignal_ == 0;
    if (first)
        endingSignal_ = signo;
    mainTab_->refuseNewOperations();
    const QString name = signalName(signo);
    if (mainTab_->writingSave()) {
        FamicomThread *worker = mainTab_->worker();
        const bool begun = worker->saveWriteBegun();
        // A write that has not changed the cartridge yet stops before it does; one that has
        // would only say that it goes on.
        if (!begun)
            worker->canceled();
        mainTab_->info(begun ? tr("%1: the save write has begun and finishes first; then the "
                                  "window closes.").arg(name)
                             : tr("%1: the save write stops before it changes the cartridge; "
                                  "then the window closes.").arg(name));
        closeWhenDone_ = true;
        return;
    }
    if (!first)
        return;
    mainTab_->stopConversation();
    mainTab_->info(tr("%1: the window closes.").arg(name));
    // A question or dialog still open is answered with Cancel.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    close();
}

// Names the running read and how far it got; stopping it is the deliberate answer.
bool TabDialog::confirmStopAndQuit()
{
    const bool dump = mainTab_->worker()->mode == DumpRom;
    const QString progress = progressText(*mainTab_->progressBar());
    const QString running = dump ? tr("Dumping the ROM") : tr("Reading the save");
    Question question;
    question.title = tr("Quit %1").arg(kProductName);
    question.text = (progress.isEmpty() ? running + QLatin1Char('.')
                                        : tr("%1: %2.").arg(running, progress))
        + QLatin1Char(' ') + (dump ? tr("Stop the dump and quit?") : tr("Stop reading and quit?"));
    question.details = tr("No file is written; an earlier file of that name is kept.");
    question.verbs = QStringList{tr("Stop and Quit")};
    question.keepVerb = dump ? tr("Keep Dumping") : tr("Keep Reading");
    question.preselected = kKeep;
    return dialogs_.ask(this, question) == 0;
}

void TabDialog::operationEnded()
{
    if (!closeWhenDone_)
        return;
    closeWhenDone_ = false;
    mainTab_->worker()->wait();
    if (endingSignal_ != 0) {
        // The log keeps how the write ended and where the save as it was is kept.
        const OperationOutcome &outcome = mainTab_->worker()->lastOutcome();
        const QString result = outcome.succeeded() ? tr("succeeded")
            : outcome.saveWriteBegun              ? tr("failed: %1").arg(outcome.reason)
                                                  : tr("stopped before it changed the cartridge");
        mainTab_->info(outcome.backupFile.isEmpty()
                           ? tr("The save write %1.").arg(result)
                           : tr("The save write %1. The backup of the save as it was: %2")
                                 .arg(result, outcome.backupFile));
    }
    close();
}

void TabDialog::showCartridgeName(const QString &name)
{
    setWindowTitle(name.isEmpty() ? kProductName
                                  : QStringLiteral("%1 - %2").arg(kProductName, name));
}

void TabDialog::rememberWindow() const
{
    open_window_settings()->setValue(window_keys::geometry, saveGeometry());
}

void configureApplication()
{
    // An unknown style name leaves the current style in place.
    QApplication::setStyle(QStringLiteral("fusion"));
    set_application_identity(QStringLiteral("n64-client"));
    // The desktop entry the installation provides (Wayland matches the window to it by this).
    QGuiApplication::setDesktopFileName(QStringLiteral(N64_APP_ID));
}

void showMainWindow(TabDialog &window)
{
    window.setWindowFlags(Qt::Window);
    QScreen *const screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    if (!window.restoreGeometry(open_window_settings()->value(window_keys::geometry).toByteArray())) {
        // The first time, a size at which the console shows more than a handful of lines, in the
        // middle of the screen.
        window.resize(window.sizeHint().expandedTo(QSize(760, 640)));
        window.move(available.center() - window.rect().center());
    }
    // A window larger than the screen, or a screen smaller than the remembered one (another
    // monitor, a larger scale factor): the window fits.
    if (!window.isMaximized() && !window.isFullScreen()) {
        const QRect fitted = fit_window_to_screen(QRect(window.pos(), window.size()), available);
        window.resize(fitted.size());
        window.move(fitted.topLeft());
    }
    window.show();
}

QRect fit_window_to_screen(const QRect &window, const QRect &available)
{
    // A small screen leaves the frame at most a tenth of its height, a hundredth of its width.
    const QMargins frame(std::min(kBorderRoom, available.width() / 100),
                         std::min(kTitleBarRoom, available.height() / 10),
                         std::min(kBorderRoom, available.width() / 100),
                         std::min(kBorderRoom, available.height() / 100));
    const QSize size = window.size().boundedTo(available.marginsRemoved(frame).size());
    const QSize outer = size.grownBy(frame);
    return QRect(QPoint(qBound(available.left(), window.x(), available.right() + 1 - outer.width()),
                        qBound(available.top(), window.y(), available.bottom() + 1 - outer.height())),
                 size);
}

void runStartupTasks(TabDialog &window)
{
    const QString moved = migrate_old_backups().summary();
    if (!moved.isEmpty())
        window.mainTab()->info(moved);
}
