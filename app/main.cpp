#include <QApplication>
#include <QIcon>

#include "app/tab_dialog.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    configureApplication();
    // The icon and the desktop entry the installation provides. Without the SVG image plugin the
    // icon is empty and the window manager's default shows.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/io.github.n64reader.N64Reader.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.n64reader.N64Reader"));

    TabDialog window;
    showMainWindow(window);
    return app.exec();
}
