#include "app/window_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

bool ask_confirmation(QWidget *parent, const Confirmation &question)
{
    QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                    parent);
    box.setInformativeText(question.details);
    QPushButton *const accept = box.addButton(question.acceptVerb, QMessageBox::AcceptRole);
    QPushButton *const reject = box.addButton(question.rejectVerb, QMessageBox::RejectRole);
    // Enter and Escape both keep things as they are; going ahead takes a deliberate choice.
    box.setDefaultButton(reject);
    box.setEscapeButton(reject);
    box.exec();
    return box.clickedButton() == accept;
}
