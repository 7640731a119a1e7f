#include "frontend/reader_search_report.h"

#include <QCoreApplication>
#include <QFile>

#include "device/platform/platform_io.h"
#include "device/transport.h"
#include "engine/visible_name.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(ReaderSearchReport)
};

} // namespace

QStringList no_reader_lines()
{
    QStringList volumes;
    for (const std::string &volume : last_search_candidates())
        volumes << visible_name(QFile::decodeName(QByteArray::fromStdString(volume)));

    QStringList lines;
    if (volumes.isEmpty())
        lines << Text::tr("No removable volume was found to search for the reader.");
    else
        lines << Text::tr("Searched for the reader in: %1").arg(volumes.join(QStringLiteral(", ")));
    lines << Text::tr("If the reader is mounted elsewhere, name its folder: %1=/path/to/reader")
                 .arg(QLatin1String(platform::kReaderVolumesVariable));
    return lines;
}
