/*
 * Builds the main window's menu bar, connecting each item straight to a TabDialog member; the bar
 * is parented to the window, which owns it.
 */
#include "app/window_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "app/tab_dialog.h"

namespace {

// Gives tr() the WindowMenu translation context without making a QObject, so labels are looked up
// under that name.
struct Text {
    Q_DECLARE_TR_FUNCTIONS(WindowMenu)
};

} // namespace

QMenuBar *create_window_menu(TabDialog *window)
{
    auto *bar = new QMenuBar(window);

    QMenu *const file = bar->addMenu(Text::tr("&File"));
    file->addAction(Text::tr("&Save log..."), window, &TabDialog::saveLog);
    file->addAction(Text::tr("Open &backups folder"), window, &TabDialog::openBackupsFolder);
    file->addAction(Text::tr("Choose &reader folder..."), window, &TabDialog::chooseReaderFolder);
    file->addAction(Text::tr("Add &DAT file..."), window, &TabDialog::addDatFile);
    file->addAction(Text::tr("DAT &files..."), window, &TabDialog::showDatFiles);
    file->addSeparator();
    // Quit goes through the window's close, the same path as closing it any other way.
    file->addAction(Text::tr("&Quit"), window, &TabDialog::close,
                    QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *const help = bar->addMenu(Text::tr("&Help"));
    help->addAction(Text::tr("&Manual"), window, &TabDialog::showManual, QKeySequence(Qt::Key_F1));
    help->addAction(Text::tr("&About"), window, &TabDialog::showAbout);
    return bar;
}
