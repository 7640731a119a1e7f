#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// Copies of a cartridge's save taken before a save write replaces it.

// The title as it may stand in a file name: without '/', control and format characters, leading
// dots and surrounding spaces, and short enough for any file system; empty when nothing of it
// is left. Other characters, UTF-8 included, stay as they are.
QString file_name_title(const QString &title);

// "2026-12-16_013000_007 - GoldenEye (USA).sav" for a backup taken at `when` of the cartridge
// `title` (without " - title" when it is unknown); copy 2 and on add " (2)" and so on.
QString save_backup_file_name(const QDateTime &when, const QString &title, int copy = 1);

// Writes `data` atomically as a new file in `folder` (created when missing), named as above,
// never over an existing file or link. Returns the file's path, or an empty string when the
// folder or the file cannot be written.
QString write_save_backup(const QString &folder, const QDateTime &when, const QString &title,
                          const uint8_t *data, uint32_t length);
