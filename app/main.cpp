#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "app/client_command_line.h"
#include "app/tab_dialog.h"
#include "frontend/app_paths.h"
#include "frontend/operation_interrupts.h"
#include "frontend/session_log.h"

int main(int argc, char *argv[])
{
    // Answered before the application exists, so that no display is needed for them.
    if (const std::optional<std::string> answer = client_command_line_answer(argc, argv)) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    configureApplication();
    // The icon the desktop entry uses. Without the SVG image plugin the icon is empty and the
    // window manager's default shows.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/n64-reader.svg")));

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
