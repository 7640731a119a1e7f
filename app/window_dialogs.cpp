/*
 * Shows a Question as a modal message box and maps the button pressed back to an index into its
 * verbs.
 */
#include "app/window_dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

int ask_question(QWidget *parent, const Question &question)
{
    QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                    parent);
    box.setInformativeText(question.details);
    std::vector<QPushButton *> verbs;
    for (const QString &verb : question.verbs)
        verbs.push_back(box.addButton(verb, QMessageBox::AcceptRole));
    const QString keepVerb = question.keepVerb.isEmpty()
        ? QCoreApplication::translate("WindowDialogs", "Cancel")
        : question.keepVerb;
    QPushButton *const keep = box.addButton(keepVerb, QMessageBox::RejectRole);
    // Any index outside verbs, such as kKeep or 2 with two verbs, makes the keep button the Enter
    // default.
    const bool verbPreselected =
        question.preselected >= 0 && std::size_t(question.preselected) < verbs.size();
    box.setDefaultButton(verbPreselected ? verbs[std::size_t(question.preselected)] : keep);
    box.setEscapeButton(keep);
    box.exec();
    // Escape, closing the box, or the keep button match no verb and give kKeep.
    for (std::size_t i = 0; i < verbs.size(); ++i)
        if (box.clickedButton() == verbs[i])
            return int(i);
    return kKeep;
}
