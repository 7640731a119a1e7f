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
// The byte order the user last gave a save file whose name does not tell ("native", "swapped").
inline const QString saveByteOrder = QStringLiteral("saves/byteOrder");
} // namespace window_keys
