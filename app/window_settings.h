#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// What the window remembers between runs (geometry, the verify box, the last folders), in
// the settings file both programs share (open_user_settings()).
std::unique_ptr<QSettings> open_window_settings();

// Keys of the remembered values.
namespace window_keys {
inline const QString geometry = QStringLiteral("window/geometry");
inline const QString verify = QStringLiteral("panel/verify");
inline const QString romFolder = QStringLiteral("folders/roms");
inline const QString saveFolder = QStringLiteral("folders/saves");
} // namespace window_keys
