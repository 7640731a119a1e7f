#include "app/window_settings.h"

#include "frontend/app_paths.h"

std::unique_ptr<QSettings> open_window_settings()
{
    return std::make_unique<QSettings>(config_dir() + QStringLiteral("/n64-reader.conf"),
                                       QSettings::IniFormat);
}
