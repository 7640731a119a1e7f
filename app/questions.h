#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// A question the window asks before it goes on: a title, the text, and the answers as verbs
// ("Write Save"); Cancel is always there too.
struct Question {
    QString title;
    QString text;
    QStringList verbs;
    int preselected = 0;   // the verb Enter picks
};

// The index of the verb chosen, or -1 for Cancel (also Escape and closing the question).
using AskQuestion = std::function<int(const Question &)>;

// Asks with a message box parented to `parent`: one button per verb, and Cancel.
int ask_with_message_box(QWidget *parent, const Question &question);
