/*
 * Shows a page's messages in a read-only text view and copies each one to an attached session log.
 * output() is the single way text comes in: the separator goes through the rich-text append,
 * everything else through appendPlainText, and the view then scrolls to the end. The context menu
 * adds "Save log...", which asks for a path through dialogs_ and writes the file with saveLog.
 */
#include "app/console.h"

#include <QCoreApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QFont>
#include <QMenu>
#include <QPalette>
#include <QScrollBar>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include "frontend/session_log.h"
#include "engine/visible_name.h"

namespace {

const QColor kBackground(112, 146, 190);

} // namespace

const QString Console::kSeparator = QStringLiteral("<hr><br>");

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
    if (text == kSeparator)
        append(text);
    else
        appendPlainText(text);
    // The log gets a dashed line in place of the separator's markup.
    if (log_)
        log_->append(text == kSeparator ? QStringLiteral("----------------------------------------")
                                        : text);

    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// As append() does it, but the text is never taken for markup.
void Console::appendPlainText(const QString &text)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // No new paragraph is inserted before the first line, so the document never starts with an
    // empty one.
    if (!document()->isEmpty())
        cursor.insertBlock(cursor.blockFormat(), cursor.charFormat());
    cursor.insertFragment(QTextDocumentFragment::fromPlainText(text));
    cursor.endEditBlock();
}

void Console::setLog(SessionLog *log)
{
    log_ = log;
    // The lines shown before the log was attached start it.
    if (log_ && !document()->isEmpty())
        log_->append(toPlainText());
}

bool Console::saveLog(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves any existing file as it was; the result is commit's.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(toPlainText().toUtf8());
    file.write("\n");
    return file.commit();
}

QMenu *Console::createContextMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    menu->addSeparator();
    menu->addAction(QCoreApplication::translate("Console", "Save log..."), this,
                    &Console::askAndSaveLog);
    return menu;
}

void Console::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(event->pos());
    // The menu pops up without blocking, so it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void Console::askAndSaveLog()
{
    const QStringList filters{QCoreApplication::translate("Console", "Log files (*.log *.txt)"),
                              QCoreApplication::translate("Console", "All files (*)")};
    const QString path =
        dialogs_
            .saveFile(this, QCoreApplication::translate("Console", "Save log"),
                      default_dialog_folder(), QStringLiteral("n64-reader.log"), filters,
                      [](const QString &) { return QStringLiteral(".log"); })
            .path;
    // An empty path means the dialog was cancelled; every filter gets the .log suffix.
    if (path.isEmpty())
        return;
    if (!saveLog(path))
        output(QCoreApplication::translate("Console", "Can not write the log to %1").arg(visible_name(path)));
}
