/*
 * Opens a new log file for each run, named by the time and the process id. It then removes older
 * logs in the same folder and appends lines, flushing after each one. When the folder or the file
 * cannot be made, the file stays closed and append does nothing.
 */
#include "frontend/session_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

namespace {

const QString kPrefix = QStringLiteral("n64-client-");

void removeOldLogs(const QString &folder, const QString &keep)
{
    // The time stamp sorts in time order as text, so reversed name order lists the newest logs
    // first.
    const QStringList logs = QDir(folder).entryList({kPrefix + QStringLiteral("*.log")},
                                                    QDir::Files, QDir::Name | QDir::Reversed);
    int kept = 0;
    for (const QString &name : logs) {
        // The names sort by time; the log just opened always stays.
        if (name == keep || ++kept < SessionLog::kKept)
            continue;
        QFile::remove(QDir(folder).filePath(name));
    }
}

} // namespace

SessionLog::SessionLog(const QString &folder)
{
    // No folder (no home folder): no log.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    // The process id keeps two instances started in the same second apart; a pid of 4321, for
    // example, gives a name ending in "-4321.log".
    const QString name = kPrefix
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hhmmss"))
        + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid())
        + QStringLiteral(".log");
    file_.setFileName(QDir(folder).filePath(name));
    // NewOnly: never append to another run's file.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly))
        return;
    removeOldLogs(folder, name);
}

void SessionLog::append(const QString &text)
{
    if (!file_.isOpen())
        return;
    file_.write(text.toUtf8());
    file_.write("\n");
    file_.flush();
}
