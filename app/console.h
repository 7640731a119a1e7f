#pragma once

#include <QTextEdit>

#include "app/window_dialogs.h"

class QMenu;
class QString;
class SessionLog;

// The read-only log view of a page. Every message reaches the user through output().
class Console : public QTextEdit {
public:
    explicit Console(QWidget *parent = nullptr);

    // The separator that closes a report or an operation: a horizontal rule and an empty line.
    static const QString kSeparator;

    // Appends `text` as a new paragraph and keeps the newest line in view. The separator is
    // drawn as a rule; any other text is shown as it stands, never read as markup, one
    // paragraph per line ("\n" or "\r\n"), since it may carry what the device, the cartridge
    // table or the user wrote.
    void output(const QString &text);

    // The console's text so far and every later line also go to `log` (not owned; nullptr
    // stops that).
    void setLog(SessionLog *log);

    // Writes the console's text, as plain text, to `path`; false when it could not.
    bool saveLog(const QString &path) const;
    // Asks for a file (through the dialogs set here) and saves the log to it; says so on the
    // console when it cannot.
    void askAndSaveLog();
    // The dialogs "Save log..." opens (the real ones unless replaced).
    void setDialogs(const WindowDialogs &dialogs) { dialogs_ = dialogs; }
    // The text editor's standard menu and "Save log...".
    QMenu *createContextMenu(const QPoint &position);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void appendPlainText(const QString &text);

    SessionLog *log_ = nullptr;
    WindowDialogs dialogs_;
};
