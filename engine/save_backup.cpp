#include "engine/save_backup.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

#include "engine/output_file.h"

namespace {

// Room for the time, a copy number and the extension within the 255 bytes a name may have.
constexpr int kMaxTitleBytes = 180;
// A folder full of backups of the same moment means something is wrong; stop looking.
constexpr int kMaxCopies = 1000;

bool keptInName(uint code)
{
    if (code == '/')
        return false;
    const QChar::Category category = QChar::category(code);
    return category != QChar::Other_Control && category != QChar::Other_Format
        && category != QChar::Other_Surrogate && category != QChar::Other_NotAssigned;
}

} // namespace

QString file_name_title(const QString &title)
{
    QVector<uint> kept;
    for (const uint code : title.toUcs4()) {
        if (code == '/')
            kept.append('-');
        else if (QChar::isSpace(code))
            kept.append(' ');
        else if (keptInName(code))
            kept.append(code);
    }
    QString text = QString::fromUcs4(kept.constData(), kept.size()).simplified();
    while (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);

    // Whole characters, as many as fit.
    QVector<uint> fitting;
    int bytes = 0;
    for (const uint code : text.toUcs4()) {
        bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes > kMaxTitleBytes)
            break;
        fitting.append(code);
    }
    return QString::fromUcs4(fitting.constData(), fitting.size()).trimmed();
}

QString save_backup_file_name(const QDateTime &when, const QString &title, int copy)
{
    QString name = when.toString(QStringLiteral("yyyy-MM-dd_HHmmss_zzz"));
    const QString shown = file_name_title(title);
    if (!shown.isEmpty())
        name += QStringLiteral(" - ") + shown;
    if (copy > 1)
        name += QStringLiteral(" (%1)").arg(copy);
    return name + QStringLiteral(".sav");
}

QString write_save_backup(const QString &folder, const QDateTime &when, const QString &title,
                          const uint8_t *data, uint32_t length)
{
    if (!QDir().mkpath(folder))
        return QString();
    const QDir dir(folder);
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        const QString path = dir.filePath(save_backup_file_name(when, title, copy));
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            continue;
        OutputFile file;
        if (!file.open(path, OutputFile::Replace::Never) || !file.writeAt(0, data, length))
            return QString();
        if (file.commit())
            return path;
        // Taken meanwhile by another backup of the same moment: the next copy number.
        if (file.errorNumber() != EEXIST)
            return QString();
    }
    return QString();
}
