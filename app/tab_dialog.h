#pragma once

#include <QDialog>

#include "app/window_dialogs.h"

class MainTab;
class QMenuBar;
class QTabWidget;
class QVBoxLayout;
class SessionLog;
class TabAbout;

// The main window: a menu bar above one tab widget with the pages "N64", "Update" and "About".
// Its title names the cartridge the latest Info identified.
//
// Closing the window ends the program while it is idle, and while Info talks to the reader
// (which is not waited for when it does not answer); Escape asks first. While an operation
// runs, Escape only says that Cancel stops it; closing asks before it stops a reading
// operation, and lets a save write finish first, closing by itself when it is done. The size
// and place of the window are remembered however it closes.
//
// SIGTERM, SIGHUP and SIGINT (logout, kill, Ctrl+C in a terminal) end the program as the tool
// does (see endOnSignal()).
class TabDialog : public QDialog {
    Q_OBJECT

public:
    explicit TabDialog(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return tabs_; }
    MainTab *mainTab() const { return mainTab_; }
    QMenuBar *menuBar() const { return menuBar_; }

    // Every line of the main page's console also goes to `log` (not owned), and About names it.
    void attachLog(SessionLog *log);
    // The dialogs the window and its pages open (the real ones unless replaced).
    void setDialogs(const WindowDialogs &dialogs);

    // Ends the program on signal `signo`: at once while idle; a reading operation is stopped
    // without a question; a save write that has begun changing the cartridge finishes first (one
    // that has not stops before it does), its result and backup go to the log, and then the
    // window closes. No new operation starts meanwhile.
    void endOnSignal(int signo);
    // The exit status the program ends with after a signal (128 + its number), 0 otherwise.
    int signalExitCode() const { return endingSignal_ ? 128 + endingSignal_ : 0; }

public slots:
    void reject() override;

    // The commands of the menu bar.
    void saveLog();
    void openBackupsFolder();
    void chooseReaderFolder();
    // Adds a DAT file the user chooses to those dumps are checked against; says on the console
    // what was added, or why the file was refused.
    void addDatFile();
    // The list of the added DAT files, to see and remove them: modal to the window, without a
    // nested event loop, so that the call returns at once.
    void showDatFiles();
    void showManual();
    void showAbout();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Whether the window may close now; asks or arranges what a running operation needs.
    bool mayCloseNow();
    bool confirmStopAndQuit();
    void operationEnded();
    void showCartridgeName(const QString &name);
    void rememberWindow() const;
    // Hands `path` to the desktop's program for it; says so on the console when none took it.
    void openWithDesktop(const QString &path);

    WindowDialogs dialogs_;
    QTabWidget *tabs_;
    QVBoxLayout *layout_;
    MainTab *mainTab_;
    TabAbout *about_;
    QMenuBar *menuBar_;
    bool closing_ = false;
    bool closeWhenDone_ = false;
    int endingSignal_ = 0;
};

// Start-up steps of the program once the application object exists: the widget style and the
// application's identity (the name that is also the window's X11 class).
void configureApplication();

// Makes `window` a plain top-level window (title-bar buttons of a main window, no context help)
// at the size and place it had when it was last closed, or the first time at a size that shows
// a useful console, in both cases inside the screen's available area; shows it without blocking.
void showMainWindow(TabDialog &window);

// Where a window goes so that it fits `available` with room for the frame a window manager adds:
// `window` is the frame's corner and the window's own size, as QWidget::pos() and size() give
// them; the result is the same, the size reduced and the corner moved in where needed.
QRect fit_window_to_screen(const QRect &window, const QRect &available);

// What the window does once at start: moves the save backups of earlier versions to their
// folder and says so on the main page's console.
void runStartupTasks(TabDialog &window);
