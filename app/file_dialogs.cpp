#include "app/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

namespace {

// A save dialog whose default suffix follows the chosen file type up to the moment it is
// accepted, where the question about replacing a file is asked.
class SaveDialog : public QFileDialog {
public:
    SaveDialog(QWidget *parent, const QString &caption, const QString &folder,
               SuffixForFilter suffixFor)
        : QFileDialog(parent, caption, folder), suffixFor_(std::move(suffixFor))
    {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        connect(this, &QFileDialog::filterSelected, this, [this] { followFilter(); });
    }

    void followFilter() { setDefaultSuffix(suffixFor_(selectedNameFilter()).mid(1)); }

    void accept() override
    {
        followFilter();
        QFileDialog::accept();
    }

private:
    SuffixForFilter suffixFor_;
};

FileChoice run(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

} // namespace

FileChoice ask_save_file(QWidget *parent, const QString &caption, const QString &folder,
                         const QString &name, const QStringList &filters,
                         const SuffixForFilter &suffixFor)
{
    // The dialog adds the default suffix to a name without one, so its question about
    // replacing an existing file covers the name that is really written.
    SaveDialog dialog(parent, caption, folder, suffixFor);
    dialog.setNameFilters(filters);
    dialog.followFilter();
    dialog.selectFile(QDir(folder).filePath(name));
    return run(dialog);
}

FileChoice ask_open_file(QWidget *parent, const QString &caption, const QString &folder,
                         const QStringList &filters)
{
    QFileDialog dialog(parent, caption, folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    return run(dialog);
}

QString ask_folder(QWidget *parent, const QString &caption, const QString &folder)
{
    QFileDialog dialog(parent, caption, folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run(dialog).path;
}

QString default_dialog_folder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}
