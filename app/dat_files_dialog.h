#pragma once

#include "app/window_dialogs.h"
#include "frontend/dat_store.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// The DAT files added for checking dumps: a list of them (name, version, games), "Add DAT
// file..." and Remove. Everything it does goes through the same DatStore as the tool's dat
// commands; what happened, or why a file was refused, shows below the list.
class DatFilesDialog : public QDialog {
    Q_OBJECT

public:
    explicit DatFilesDialog(const QString &folder, QWidget *parent = nullptr);

    // The dialogs "Add DAT file..." opens (the real ones unless replaced).
    void setDialogs(const WindowDialogs &dialogs) { dialogs_ = dialogs; }

    QTreeWidget *list() const { return list_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *removeButton() const { return remove_; }
    QLabel *statusLabel() const { return status_; }

private:
    void addFile();
    void removeSelected();
    // Lists the DATs again; returns the lines about copies that cannot be read.
    QStringList refresh();
    void showStatus(const QString &text, bool failed);

    const DatStore store_;
    WindowDialogs dialogs_;
    QTreeWidget *list_;
    QPushButton *add_;
    QPushButton *remove_;
    QLabel *status_;
};

// Asks through `dialogs` for a DAT file to add, starting in the user's home folder; an empty
// path when the user cancelled.
QString choose_dat_file(const WindowDialogs &dialogs, QWidget *parent);
