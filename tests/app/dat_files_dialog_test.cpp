// The DAT files dialog: adding through its file chooser (replaced here, so no real dialog
// opens), the list, refusals shown with nothing changed, and Remove.

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "app/dat_files_dialog.h"
#include "tests/support/dat_fixtures.h"

namespace {

// One line per top-level item: its first three columns joined by '|', for example "N64|2026|3".
QStringList rows(const QTreeWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        lines << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
    }
    return lines;
}

} // namespace

class TestDatFilesDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void addRefuseAndRemove();
    void cancelledChooserChangesNothing();
    void showsCopiesThatCannotBeRead();

private:
    // Makes the dialog's file chooser answer `path` and counts its calls.
    void answer(DatFilesDialog &dialog, const QString &path)
    {
        WindowDialogs dialogs;
        // Every call is counted, the arguments are ignored, and the same path is always returned;
        // an empty path stands for a cancelled chooser.
        dialogs.openFile = [this, path](QWidget *, const QString &, const QString &,
                                        const QStringList &) {
            ++asked_;
            return FileChoice{path, QString()};
        };
        dialog.setDialogs(dialogs);
    }

    std::unique_ptr<QTemporaryDir> dir_;
    QString folder_;
    int asked_ = 0;
};

// QtTest runs init before each test, so every test gets a fresh temporary folder; folder_ itself
// is not created here.
void TestDatFilesDialog::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    folder_ = dir_->filePath(QStringLiteral("dats"));
    asked_ = 0;
}

void TestDatFilesDialog::addRefuseAndRemove()
{
    // The sources lie outside folder_, so adding must copy them into it.
    QVERIFY(dattest::writeFile(dir_->filePath("n64.xml"), dattest::xmlDat("N64", "2026", 3)));
    QVERIFY(dattest::writeFile(dir_->filePath("n64.dat"), dattest::textDat("Other", "1", 2)));
    QVERIFY(dattest::writeFile(dir_->filePath("snes.dat"), dattest::foreignDat()));
    DatFilesDialog dialog(folder_);
    QCOMPARE(dialog.addButton()->text(), QStringLiteral("Add DAT file..."));
    QVERIFY(rows(dialog.list()).isEmpty());
    QVERIFY(!dialog.removeButton()->isEnabled());

    answer(dialog, dir_->filePath("n64.xml"));
    dialog.addButton()->click();
    answer(dialog, dir_->filePath("n64.dat"));
    dialog.addButton()->click();
    QCOMPARE(asked_, 2);
    // Each row shows the DAT's name, version and game count.
    QCOMPARE(rows(dialog.list()), (QStringList{"N64|2026|3", "Other|1|2"}));
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("Added 'Other' version 1: 2 games."));
    QCOMPARE(dialog.statusLabel()->property("failed").toBool(), false);

    // This snapshot of the folder proves that a refused file changes nothing on disk.
    const QStringList before = dattest::folderState(folder_);
    answer(dialog, dir_->filePath("snes.dat"));
    dialog.addButton()->click();
    // The refusal names the file and the failing line.
    QVERIFY(dialog.statusLabel()->text().startsWith(dir_->filePath("snes.dat")
                                                    + " was not added: line 2: the DAT lists no "
                                                      "N64 ROM images"));
    QCOMPARE(dialog.statusLabel()->property("failed").toBool(), true);
    QCOMPARE(rows(dialog.list()), (QStringList{"N64|2026|3", "Other|1|2"}));
    QCOMPARE(dattest::folderState(folder_), before);

    // Remove stays disabled until a row is selected.
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(0));
    QVERIFY(dialog.removeButton()->isEnabled());
    dialog.removeButton()->click();
    QCOMPARE(rows(dialog.list()), QStringList{"Other|1|2"});
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("Removed 'N64' version 2026."));
    QVERIFY(!dialog.removeButton()->isEnabled());
    // A second dialog on the same folder sees the same.
    QCOMPARE(rows(DatFilesDialog(folder_).list()), QStringList{"Other|1|2"});
}

void TestDatFilesDialog::cancelledChooserChangesNothing()
{
    DatFilesDialog dialog(folder_);
    answer(dialog, QString());
    dialog.addButton()->click();
    QCOMPARE(asked_, 1);
    QVERIFY(rows(dialog.list()).isEmpty());
    QVERIFY(dialog.statusLabel()->text().isEmpty());
    // Cancelling must not even create the DAT folder.
    QVERIFY(!QFileInfo::exists(folder_));
}

void TestDatFilesDialog::showsCopiesThatCannotBeRead()
{
    QVERIFY(dattest::writeFile(folder_ + "/good.dat", dattest::xmlDat("N64", "2026", 1)));
    // An unreadable copy already in the folder is left out of the list and reported with its path
    // and line.
    QVERIFY(dattest::writeFile(folder_ + "/bad.dat", "<datafile>"));
    const DatFilesDialog dialog(folder_);
    QCOMPARE(rows(dialog.list()), QStringList{"N64|2026|1"});
    QVERIFY(dialog.statusLabel()->text().startsWith(folder_ + "/bad.dat: line 1: "));
    QCOMPARE(dialog.statusLabel()->property("failed").toBool(), true);
}

QTEST_MAIN(TestDatFilesDialog)
#include "dat_files_dialog_test.moc"
