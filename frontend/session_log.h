#pragma once

#include <QFile>
#include <QString>

// The log file of one run of the window: every console line, as plain text, in
// <folder>/n64-client-<yyyy-MM-dd_hhmmss>-<pid>.log. The pid in the name keeps two instances
// apart; opening a log removes all but the newest ten of the folder's logs.
class SessionLog {
public:
    // Creates the folder when needed and opens a new log in it. isOpen() tells whether it
    // worked; a log that could not be opened drops its lines.
    explicit SessionLog(const QString &folder);

    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    // Appends `text` and a line break, and flushes, so that the file is complete even after a
    // crash.
    void append(const QString &text);

    // How many logs a folder keeps.
    static constexpr int kKept = 10;

private:
    QFile file_;
};
