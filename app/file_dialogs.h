#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// A file the user chose, and the filter the dialog showed when they did.
struct FileChoice {
    QString path;     // empty when the dialog was cancelled
    QString filter;
};

// The extension (with its dot) a name typed without one gets under `filter`.
using SuffixForFilter = std::function<QString(const QString &filter)>;

// A save-file dialog opened in `folder` with `name` filled in. A typed name without an
// extension gets the one of the chosen filter, before the dialog asks about replacing a file.
FileChoice ask_save_file(QWidget *parent, const QString &caption, const QString &folder,
                         const QString &name, const QStringList &filters,
                         const SuffixForFilter &suffixFor);

// An open-file dialog for one existing file, opened in `folder`.
FileChoice ask_open_file(QWidget *parent, const QString &caption, const QString &folder,
                         const QStringList &filters);

// A dialog for one existing folder, opened in `folder`; empty when it was cancelled.
QString ask_folder(QWidget *parent, const QString &caption, const QString &folder);

// Where a dialog starts when nothing was remembered for it: the user's documents folder, or
// the home folder when there is none. Never the folder the program was started from, which
// may be its build or source tree.
QString default_dialog_folder();
