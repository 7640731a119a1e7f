#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// From the construction of the object on, the window's remembered settings and its logs live
// in a temporary folder, never in the user's own.
class UserFolders {
public:
    UserFolders()
    {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            qputenv(name, QFile::encodeName(root_.path() + QLatin1Char('/') + QLatin1String(name)));
    }
    QString path() const { return root_.path(); }
    QString config() const { return root_.path() + QStringLiteral("/XDG_CONFIG_HOME/n64-reader"); }
    QString state() const { return root_.path() + QStringLiteral("/XDG_STATE_HOME/n64-reader"); }

private:
    QTemporaryDir root_;
};
