#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// What the programs remember between runs, in config_dir()/n64-reader.conf: the window keeps
// its own values there, and both programs read the reader folder from it.
std::unique_ptr<QSettings> open_user_settings();

// The folder the user chose for the reader ("Choose reader folder..." in the window); empty
// when none was chosen. The search looks there after the volumes N64_READER_VOLUMES names and
// before the removable volumes.
QString chosen_reader_folder();
// Remembers `folder` as the reader folder (made absolute); an empty one forgets it. False when
// the settings file could not be written.
bool set_chosen_reader_folder(const QString &folder);
