#include "app/window_settings.h"

#include "frontend/app_paths.h"

std::unique_ptr<QSettings> open_window_settings()
{
    // Without a configuration folder (no home folder) nothing is kept between runs.
    const QString folder = config_dir();
    return std::make_unique<QSettings>(
        folder.isEmpty() ? QString() : folder + QStringLiteral("/n64-reader.conf"),
        QSettings::IniFormat);
}
