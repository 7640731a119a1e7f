#include "app/file_dialogs.h"

#include <QDir>
#include <QFileDialog>

namespace {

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
    QFileDialog dialog(parent, caption, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    // The dialog adds the default suffix to a name without one, so its question about
    // replacing an existing file covers the name that is really written.
    const auto followFilter = [&dialog, &suffixFor](const QString &filter) {
        dialog.setDefaultSuffix(suffixFor(filter).mid(1));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
    followFilter(dialog.selectedNameFilter());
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
