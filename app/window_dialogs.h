#pragma once

#include <QString>
#include <functional>

#include "app/file_dialogs.h"

class QWidget;

// A question with two answers, each named by what it does ("Stop and Quit", "Keep Dumping").
struct Confirmation {
    QString title;
    QString text;        // the question
    QString details;     // what follows from it; may be empty
    QString acceptVerb;  // the answer that goes ahead
    QString rejectVerb;  // the answer that leaves things as they are (also Escape)
};

// A confirmation dialog; true when the user chose `acceptVerb`.
bool ask_confirmation(QWidget *parent, const Confirmation &question);

// Every dialog the window opens, as function objects with the signatures of the functions that
// open the real ones. Tests put answers in their place, so that no test ever waits for a person.
struct WindowDialogs {
    std::function<FileChoice(QWidget *parent, const QString &caption, const QString &folder,
                             const QString &name, const QStringList &filters,
                             const SuffixForFilter &suffixFor)>
        saveFile = ask_save_file;
    std::function<FileChoice(QWidget *parent, const QString &caption, const QString &folder,
                             const QStringList &filters)>
        openFile = ask_open_file;
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder)>
        folder = ask_folder;
    std::function<bool(QWidget *parent, const Confirmation &question)> confirm = ask_confirmation;
};
