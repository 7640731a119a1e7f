#pragma once

#include <QDialog>

class MainTab;
class QTabWidget;
class QVBoxLayout;
class SessionLog;
class TabAbout;

// The main window: one tab widget with the pages "N64", "Update" and "About".
//
// Escape and the close button end the program while it is idle. While an operation runs,
// Escape only says that Cancel stops it; closing asks before it stops a reading operation, and
// lets a save write finish first, closing by itself when it is done.
//
// SIGTERM, SIGHUP and SIGINT (logout, kill, Ctrl+C in a terminal) end the program as the tool
// does (see endOnSignal()).
class TabDialog : public QDialog {
    Q_OBJECT

public:
    explicit TabDialog(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return tabs_; }
    MainTab *mainTab() const { return mainTab_; }

    // Every line of the main page's console also goes to `log` (not owned), and About names it.
    void attachLog(SessionLog *log);

    // Ends the program on signal `signo`: at once while idle; a reading operation is stopped
    // without a question; a save write that has begun changing the cartridge finishes first (one
    // that has not stops before it does), its result and backup go to the log, and then the
    // window closes. No new operation starts meanwhile.
    void endOnSignal(int signo);
    // The exit status the program ends with after a signal (128 + its number), 0 otherwise.
    int signalExitCode() const { return endingSignal_ ? 128 + endingSignal_ : 0; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Whether the window may close now; asks or arranges what a running operation needs.
    bool mayCloseNow();
    void operationEnded();
    void rememberWindow() const;

    QTabWidget *tabs_;
    QVBoxLayout *layout_;
    MainTab *mainTab_;
    TabAbout *about_;
    bool closing_ = false;
    bool closeWhenDone_ = false;
    int endingSignal_ = 0;
};

// Start-up steps of the program once the application object exists: the widget style and the
// application's identity.
void configureApplication();

// Makes `window` a plain top-level window (title-bar buttons of a main window, no context help)
// at the size and place it had when it was last closed, and shows it without blocking.
void showMainWindow(TabDialog &window);

// What the window does once at start: moves the save backups of earlier versions to their
// folder and says so on the main page's console.
void runStartupTasks(TabDialog &window);
