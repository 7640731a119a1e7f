/*
 * Lists the DATs a DatStore holds and lets the user add or remove one, showing what happened under
 * the list. Every change goes to store_ and is followed by refresh(), which rebuilds the list from
 * store_.read() and returns the store's problem lines. Those lines are joined under the change's
 * own summary in the status label, which turns red when the change failed.
 */
#include "app/dat_files_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { NameColumn, VersionColumn, GamesColumn };

} // namespace

DatFilesDialog::DatFilesDialog(const QString &folder, QWidget *parent)
    : QDialog(parent), store_(folder), list_(new QTreeWidget(this)),
      add_(new QPushButton(tr("Add DAT file..."), this)),
      remove_(new QPushButton(tr("Remove"), this)), status_(new QLabel(this))
{
    setWindowTitle(tr("DAT Files"));
    list_->setHeaderLabels({tr("Name"), tr("Version"), tr("Games")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    list_->header()->setStretchLastSection(false);
    status_->setWordWrap(true);
    // Plain text, so nothing in a summary or a problem line is read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *const buttons = new QVBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch();
    auto *const row = new QHBoxLayout;
    row->addWidget(list_, 1);
    row->addLayout(buttons);
    auto *const close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *const layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(status_);
    layout->addWidget(close);
    resize(640, 320);

    connect(add_, &QPushButton::clicked, this, &DatFilesDialog::addFile);
    connect(remove_, &QPushButton::clicked, this, &DatFilesDialog::removeSelected);
    // Remove works only with a selection. refresh() disables it again, since clearing the list
    // drops the selection.
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Problems found when the dialog opens are shown as a failure, with no summary line above
    // them.
    const QStringList problems = refresh();
    showStatus(problems.join(QLatin1Char('\n')), !problems.isEmpty());
}

void DatFilesDialog::addFile()
{
    const QString file = choose_dat_file(dialogs_, this);
    if (file.isEmpty())
        return;
    const DatAddOutcome outcome = store_.add(file);
    // The red colour follows only the outcome of the add, not whether refresh() reported
    // unreadable copies.
    showStatus((QStringList{outcome.summary()} + refresh()).join(QLatin1Char('\n')),
               !outcome.added);
}

void DatFilesDialog::removeSelected()
{
    const QList<QTreeWidgetItem *> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    // The list allows at most one selected item, and that item is named to the store by its Name
    // column text.
    const DatRemoveOutcome outcome = store_.remove(selected.first()->text(NameColumn));
    showStatus((QStringList{outcome.summary()} + refresh()).join(QLatin1Char('\n')),
               !outcome.removed);
}

QStringList DatFilesDialog::refresh()
{
    const DatStoreContents contents = store_.read();
    list_->clear();
    for (const StoredDat &stored : contents.dats) {
        auto *const item = new QTreeWidgetItem(
            list_, {stored.dat.name, stored.dat.version, QString::number(stored.dat.games)});
        item->setTextAlignment(GamesColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(NameColumn, stored.path);
    }
    for (int column : {VersionColumn, GamesColumn})
        list_->resizeColumnToContents(column);
    remove_->setEnabled(false);
    return contents.problems;
}

void DatFilesDialog::showStatus(const QString &text, bool failed)
{
    status_->setText(text);
    // The failure is kept as a property as well as shown in red.
    status_->setProperty("failed", failed);
    status_->setStyleSheet(failed ? QStringLiteral("color: #b00020;") : QString());
}

QString choose_dat_file(const WindowDialogs &dialogs, QWidget *parent)
{
    return dialogs.openFile(parent, DatFilesDialog::tr("Add DAT file"), QDir::homePath(),
                         {DatFilesDialog::tr("DAT files (*.dat *.xml *.DAT *.XML)"),
                          DatFilesDialog::tr("All files (*)")})
        .path;
}
