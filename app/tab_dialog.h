#pragma once

#include <QDialog>

class QTabWidget;
class QVBoxLayout;

// The main window: one tab widget with the pages "N64", "Update" and "About".
class TabDialog : public QDialog {
    Q_OBJECT

public:
    explicit TabDialog(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return tabs_; }

private:
    QTabWidget *tabs_;
    QVBoxLayout *layout_;
};

// Start-up steps of the program once the application object exists: the widget style and the
// application's identity.
void configureApplication();

// Makes `window` a plain top-level window (title-bar buttons of a main window, no context help)
// and shows it without blocking.
void showMainWindow(TabDialog &window);
