#pragma once

// Where the programs find their files and keep the user's.
//
// The operation script is found from the program's own folder, so that both the build tree and
// an installed tree (at any prefix, moved or not) work without configuration. The user's files
// follow the XDG base directory rules, in folders named "n64-reader".

#include <QString>
#include <QStringList>

// The operation script n64.nut for a program in `programDir`, the first that exists of
//   1. <programDir>/mapper/n64.nut                        (the build tree, or a script put
//                                                          beside the program on purpose)
//   2. <programDir>/../share/n64-reader/mapper/n64.nut    (installed: <prefix>/bin/...)
// When neither exists, the path the message about the missing file should name: the installed
// one when the tree has a share/n64-reader/ folder, otherwise the one beside the program.
QString mapper_script_path(const QString &programDir);
// The same for the running program (QCoreApplication::applicationDirPath()).
QString mapper_script_path();

// The user's home folder: $HOME when it is an absolute path, else the home folder the password
// database gives this user; empty when neither names one. Never "/" nor the current folder.
QString home_dir();

// $XDG_DATA_HOME/n64-reader, or ~/.local/share/n64-reader (~ as home_dir()) when the variable
// is unset, empty or a relative path. Empty when that needs a home folder and there is none:
// what would be kept there is then kept nowhere.
QString data_dir();
// $XDG_STATE_HOME/n64-reader, or ~/.local/state/n64-reader (same rules).
QString state_dir();
// $XDG_CONFIG_HOME/n64-reader, or ~/.config/n64-reader (same rules).
QString config_dir();
// The save backups taken before a save is written: data_dir()/backups; empty without one.
QString backup_dir();
// The DAT files the user added: data_dir()/dats.
QString dat_dir();

// The folder earlier versions kept their save backups in: the Qt application data folder of the
// names the programs set ("Dummy Project", "Dummy name"), <XDG data home>/Dummy Project/
// Dummy name/backups, with the XDG data home found as data_dir() finds it; empty without one.
QString old_backup_dir();

// What migrate_old_backups did.
struct BackupMigration {
    QString from;            // old_backup_dir()
    QString to;              // backup_dir()
    int moved = 0;           // files that were moved (or were already there, byte for byte)
    QStringList failures;    // one line per entry left in `from`: its name and why
    bool oldFolderRemoved = false;

    bool nothingToDo() const { return moved == 0 && failures.isEmpty(); }
    // One line for the log; empty when there was nothing to do.
    QString summary() const;
};

// Moves the files of old_backup_dir() into backup_dir(), creating it. A file is never
// overwritten: one whose name is taken in backup_dir() stays where it is, unless a distinct
// file there holds the same bytes (then the old copy is removed, once that file is synced).
// Two paths are one file when they have the same device and inode, whatever their bytes: such
// a file stays, and two folders that are one (a link either way) leave everything as it is. A
// move across file systems copies, syncs and compares before it removes the old file. Every
// file left behind is listed by name. The old folder, and its empty parents, are removed only
// when everything left it. Does nothing when the old folder does not exist, or there is no home
// folder to find it in, so it can run at every start.
BackupMigration migrate_old_backups();
