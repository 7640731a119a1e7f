/*
 * Turns a Question into a modal message box. Each verb becomes an accepting button beside Cancel,
 * and the index of the verb clicked is returned, or -1.
 */
#include "app/questions.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

int ask_with_message_box(QWidget *parent, const Question &question)
{
    QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::Cancel,
                    parent);
    std::vector<QPushButton *> verbs;
    for (const QString &verb : question.verbs)
        verbs.push_back(box.addButton(verb, QMessageBox::AcceptRole));
    if (question.preselected >= 0 && std::size_t(question.preselected) < verbs.size())
        box.setDefaultButton(verbs[std::size_t(question.preselected)]);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    // Cancel, Escape and closing the box leave a clicked button that matches no verb, so the loop
    // falls through to -1.
    for (std::size_t i = 0; i < verbs.size(); ++i)
        if (box.clickedButton() == verbs[i])
            return int(i);
    return -1;
}
