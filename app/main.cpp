#include <QApplication>

#include "app/tab_dialog.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    configureApplication();

    TabDialog window;
    showMainWindow(window);
    return app.exec();
}
