#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "app/file_dialogs.h"

class QWidget;

// A question the window asks before it goes on. The answers that go ahead are verbs ("Write
// Save", "Stop and Quit"); one more answer leaves things as they are ("Cancel", "Keep Dumping"),
// and Escape or closing the question gives it too.
struct Question {
    QString title;
    QString text;
    QString details;       // what follows from the answer; may be empty
    QStringList verbs;
    QString keepVerb;      // the answer that leaves things as they are; "Cancel" when empty
    int preselected = 0;   // the answer Enter picks: an index into `verbs`, or kKeep
};

// The answer that leaves things as they are.
constexpr int kKeep = -1;

// A question as a message box parented to `parent`: one button per verb, and the keeping one.
// The index of the verb chosen, or kKeep.
int ask_question(QWidget *parent, const Question &question);

// Every dialog the window opens, as function objects with the signatures of the functions that
// open the real ones. Tests put answers in their place, so that no test ever waits for a person.
struct WindowDialogs {
    std::function<int(QWidget *parent, const Question &question)> ask = ask_question;
    std::function<FileChoice(QWidget *parent, const QString &caption, const QString &folder,
                             const QString &name, const QStringList &filters,
                             const SuffixForFilter &suffixFor)>
        saveFile = ask_save_file;
    std::function<FileChoice(QWidget *parent, const QString &caption, const QString &folder,
                             const QStringList &filters)>
        openFile = ask_open_file;
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder)>
        folder = ask_folder;
};
