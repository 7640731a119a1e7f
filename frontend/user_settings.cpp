#include "frontend/user_settings.h"

#include <QDir>

#include "frontend/app_paths.h"

namespace {

const QString kReaderFolder = QStringLiteral("reader/folder");

} // namespace

std::unique_ptr<QSettings> open_user_settings()
{
    // Without a configuration folder nothing is kept between runs (a settings object without a
    // file keeps its values in memory only).
    const QString folder = config_dir();
    return std::make_unique<QSettings>(
        folder.isEmpty() ? QString() : folder + QStringLiteral("/n64-reader.conf"),
        QSettings::IniFormat);
}

QString chosen_reader_folder()
{
    return open_user_settings()->value(kReaderFolder).toString();
}

bool set_chosen_reader_folder(const QString &folder)
{
    const std::unique_ptr<QSettings> settings = open_user_settings();
    if (folder.isEmpty())
        settings->remove(kReaderFolder);
    else
        settings->setValue(kReaderFolder, QDir::cleanPath(QDir(folder).absolutePath()));
    settings->sync();
    return settings->status() == QSettings::NoError;
}
