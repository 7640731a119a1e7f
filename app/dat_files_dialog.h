#pragma once

#include "frontend/dat_store.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// The DAT files added for checking dumps: a list of them (name, version, games), "Add DAT
// file..." and Remove. Everything it does goes through the same DatStore as the tool's dat
// commands; what happened, or why a file was refused, shows below the list.
class DatFilesDialog : public QDialog {
    Q_OBJECT

public:
    // Asks for the DAT file to add; an empty path when the user cancelled.
    using FileChooser = std::function<QString(QWidget *parent)>;

    explicit DatFilesDialog(const QString &folder, QWidget *parent = nullptr);

    // Replaces the file dialog that "Add DAT file..." opens (the tests answer for the user).
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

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
    FileChooser chooseFile_;
    QTreeWidget *list_;
    QPushButton *add_;
    QPushButton *remove_;
    QLabel *status_;
};

// The file dialog "Add DAT file..." opens by default, in the user's home folder.
QString ask_dat_file(QWidget *parent);
