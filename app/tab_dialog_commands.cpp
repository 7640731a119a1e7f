// The commands of the main window's menu bar.

#include "app/tab_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QUrl>

#include "app/console.h"
#include "app/dat_files_dialog.h"
#include "app/main_tab.h"
#include "app/tab_about.h"
#include "device/platform/platform_io.h"
#include "frontend/app_paths.h"
#include "frontend/dat_store.h"
#include "frontend/user_settings.h"

namespace {

// The file every reader volume holds in its root.
const QString kReaderMarker = QStringLiteral("K-DRIVER.DMP");

// Where the desktop mounts removable drives for the user (udisks: /run/media/<user> or
// /media/<user>); the home folder when neither exists.
QString removableMediaFolder()
{
    // Without USER, or with neither mount folder for that name, the home folder is offered
    // instead.
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty()) {
        // /run/media is tried before /media, so a system that has both starts the dialog in the
        // first.
        for (const QString &base : {QStringLiteral("/run/media/"), QStringLiteral("/media/")})
            if (QFileInfo(base + user).isDir())
                return base + user;
    }
    return QDir::homePath();
}

// The README installed with the program (<prefix>/share/doc/n64-reader/), which the build
// tree has in the same place relative to its programs.
QString installedReadme()
{
    // applicationDirPath() is the running program's folder, so a program in <prefix>/bin resolves
    // to <prefix>/share/doc/n64-reader/README.md once cleanPath() folds the "..".
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../share/doc/n64-reader/README.md"));
}

} // namespace

void TabDialog::saveLog()
{
    mainTab_->console()->askAndSaveLog();
}

void TabDialog::openBackupsFolder()
{
    const QString folder = backup_dir();
    // mkpath() also succeeds when the folder already exists, so only a folder that cannot be made
    // stops here, before the desktop is asked to open it.
    if (!QDir().mkpath(folder)) {
        mainTab_->info(tr("The backups folder %1 cannot be created.").arg(folder));
        return;
    }
    openWithDesktop(folder);
}

void TabDialog::chooseReaderFolder()
{
    const QString current = chosen_reader_folder();
    // A remembered folder that no longer exists, or none at all, starts the dialog in the
    // removable media folder.
    const QString start = QFileInfo(current).isDir() ? current : removableMediaFolder();
    const QString folder = dialogs_.folder(this, tr("Choose reader folder"), start);
    // An empty answer changes nothing: the remembered folder stays and the console says nothing.
    if (folder.isEmpty())
        return;
    if (!set_chosen_reader_folder(folder)) {
        mainTab_->info(tr("The reader folder could not be remembered: the settings file in %1 "
                          "cannot be written.")
                           .arg(config_dir()));
        return;
    }
    mainTab_->info(tr("The reader is now looked for in %1, after the folders %2 names and before "
                      "the removable volumes.")
                       .arg(chosen_reader_folder(),
                            QLatin1String(platform::kReaderVolumesVariable)));
    // The folder is kept even without the marker file; this check only adds a note.
    if (!QFileInfo::exists(QDir(folder).filePath(kReaderMarker)))
        mainTab_->info(tr("No reader is there now (no %1 file); the folder is kept for when it is.")
                           .arg(kReaderMarker));
}

void TabDialog::addDatFile()
{
    const QString file = choose_dat_file(dialogs_, this);
    if (file.isEmpty())
        return;
    mainTab_->info(DatStore(dat_dir()).add(file).summary());
}

void TabDialog::showDatFiles()
{
    // One list at a time: a second request brings the open one forward.
    if (DatFilesDialog *const open = findChild<DatFilesDialog *>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *const dialog = new DatFilesDialog(dat_dir(), this);
    // The dialog deletes itself when closed, so the findChild() above finds none afterwards and
    // the next request makes a fresh list.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDialogs(dialogs_);
    // open() shows the dialog window-modal and returns at once.
    dialog->open();
}

void TabDialog::showManual()
{
    const QString readme = installedReadme();
    if (!QFileInfo::exists(readme)) {
        mainTab_->info(tr("The manual is not installed beside the program (%1); see "
                          "\"man n64-client\".")
                           .arg(readme));
        return;
    }
    openWithDesktop(readme);
}

void TabDialog::showAbout()
{
    tabs_->setCurrentWidget(about_);
}

void TabDialog::openWithDesktop(const QString &path)
{
    // openUrl() returns false when no program takes the file URL, and that becomes a console line.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        mainTab_->info(tr("No program of the desktop could open %1.").arg(path));
}
