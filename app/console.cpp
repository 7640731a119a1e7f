#include "app/console.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextCursor>

namespace {

const QColor kBackground(112, 146, 190);

} // namespace

Console::Console(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setMinimumWidth(400);

    QPalette background = palette();
    background.setColor(QPalette::Base, kBackground);
    setPalette(background);

    setFont(QFont(QStringLiteral("Courier"), 9));
}

void Console::output(const QString &text)
{
    append(text);

    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
}
