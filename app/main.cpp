#include <QApplication>
#include <QIcon>

#include "app/tab_dialog.h"
#include "frontend/app_paths.h"
#include "frontend/operation_interrupts.h"
#include "frontend/session_log.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    configureApplication();
    // The icon and the desktop entry the installation provides. Without the SVG image plugin the
    // icon is empty and the window manager's default shows.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/io.github.n64reader.N64Reader.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.n64reader.N64Reader"));

    SessionLog log(state_dir());
    TabDialog window;
    window.attachLog(&log);
    showMainWindow(window);
    runStartupTasks(window);
    // Logout, kill or Ctrl+C end the window as they end the tool: a save write finishes first.
    const OperationInterrupts interrupts([&window](int signo) { window.endOnSignal(signo); });
    const int status = app.exec();
    return window.signalExitCode() != 0 ? window.signalExitCode() : status;
}
