#include "app/tab_dialog.h"

#include "frontend/app_paths.h"
#include "frontend/operation_launcher.h"
#include "frontend/session_log.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QTabWidget>
#include <csignal>

#include "app/console.h"
#include "app/firmware_update_tab.h"
#include "app/questions.h"
#include "app/main_tab.h"
#include "app/tab_about.h"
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

} // namespace

TabDialog::TabDialog(QWidget *parent)
    : QDialog(parent),
      tabs_(new QTabWidget),
      layout_(new QVBoxLayout),
      mainTab_(new MainTab),
      about_(new TabAbout)
{
    setWindowTitle(tr("N64 Driver 3.0 build - ") + QLatin1String(__DATE__));

    tabs_->addTab(mainTab_, tr("N64"));
    tabs_->addTab(new FirmwareUpdateTab, tr("Update"));
    tabs_->addTab(about_, tr("About"));
    tabs_->setCurrentIndex(0);

    layout_->addWidget(tabs_);
    setLayout(layout_);

    // Connected after the page, so the page has shown the result when this runs.
    connect(mainTab_->worker(), &FamicomThread::error, this, &TabDialog::operationEnded,
            Qt::QueuedConnection);
}

void TabDialog::attachLog(SessionLog *log)
{
    mainTab_->console()->setLog(log);
    about_->setLogFile(log && log->isOpen() ? log->path() : QString());
}

void TabDialog::reject()
{
    if (!closing_ && mainTab_->operationRunning()) {
        mainTab_->info(tr("An operation is running: press Cancel to stop it."));
        return;
    }
    QDialog::reject();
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
    if (!mainTab_->operationRunning())
        return true;
    if (mainTab_->writingSave()) {
        if (!closeWhenDone_)
            mainTab_->info(tr("The save write finishes first; the window closes when it is done."));
        closeWhenDone_ = true;
        return false;
    }
    if (endingSignal_ == 0) {
        Question question;
        question.title = tr("Quit");
        question.text = tr("An operation is running. Stop it and quit?");
        question.verbs = QStringList{tr("Stop and Quit")};
        if (mainTab_->ask(question) != 0)
            return false;
    }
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
    mainTab_->info(tr("%1: the window closes.").arg(name));
    // A question or dialog still open is answered with Cancel.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    close();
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

void TabDialog::rememberWindow() const
{
    open_window_settings()->setValue(window_keys::geometry, saveGeometry());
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
    // The first time, a size at which the console shows more than a handful of lines.
    if (!window.restoreGeometry(open_window_settings()->value(window_keys::geometry).toByteArray()))
        window.resize(window.sizeHint().expandedTo(QSize(760, 640)));
    window.show();
}

void runStartupTasks(TabDialog &window)
{
    const QString moved = migrate_old_backups().summary();
    if (!moved.isEmpty())
        window.mainTab()->info(moved);
}
