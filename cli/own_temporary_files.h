#pragma once

#include <QByteArray>
#include <QString>

// The named temporary files this process's output files leave while they are written
// (".n64-reader-<pid>-XXXXXXXX.tmp", where the file system has no unnamed ones). A program
// that ends at once, without letting its output files drop them, removes them first.

// Removes this process's temporary files from `folder`; other processes' files stay.
void remove_own_temporary_files(const QByteArray &folder);

// The same for the folders an output file `path` may hold its temporary file in: the folder
// of `path` and, when `path` is a link, the folder of the file it leads to.
void remove_own_temporary_files_for(const QString &path);
