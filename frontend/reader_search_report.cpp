/*
 * Builds the advice shown after no reader was found. The first line lists the volumes the last
 * search tried, or says that none was found. The second tells how to name the reader's folder,
 * worded for the window's menu or for the tool. Both wordings name the environment variable the
 * platform layer defines.
 */
#include "frontend/reader_search_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "device/platform/platform_io.h"
#include "device/transport.h"
#include "engine/visible_name.h"
#include "frontend/user_settings.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(ReaderSearchReport)
};

} // namespace

QStringList no_reader_lines(ReaderFolderHint hint)
{
    const QString chosen = chosen_reader_folder();
    QStringList volumes;
    for (const std::string &volume : last_search_candidates()) {
        // The search gives file system bytes; decodeName turns them into a QString using the local
        // file name encoding.
        const QString path = QFile::decodeName(QByteArray::fromStdString(volume));
        // Both paths go through cleanPath before the comparison, so "/media/r/" matches
        // "/media/r". An empty chosen folder never marks a volume.
        const bool isChosen = !chosen.isEmpty() && QDir::cleanPath(path) == QDir::cleanPath(chosen);
        volumes << (isChosen ? Text::tr("%1 (the chosen reader folder)").arg(visible_name(path))
                              : visible_name(path));
    }

    QStringList lines;
    if (volumes.isEmpty())
        lines << Text::tr("No removable volume was found to search for the reader.");
    else
        lines << Text::tr("Searched for the reader in: %1").arg(volumes.join(QStringLiteral(", ")));
    const QString variable = QLatin1String(platform::kReaderVolumesVariable);
    if (hint == ReaderFolderHint::Window)
        lines << Text::tr("If the reader is mounted elsewhere, choose its folder with File > "
                          "Choose reader folder... (%1=/path/to/reader names folders to search "
                          "before it).")
                     .arg(variable);
    else
        lines << Text::tr("If the reader is mounted elsewhere, choose its folder in the window "
                          "(File > Choose reader folder...), which n64-reader reads too, or name "
                          "it: %1=/path/to/reader (searched before the chosen folder).")
                     .arg(variable);
    return lines;
}
