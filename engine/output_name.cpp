#include "engine/output_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

#include "engine/output_file.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(OutputFile)
};

// A folder of this many copies of one name means something is wrong; stop looking.
constexpr int kMaxCopies = 10000;

bool taken(const QString &path)
{
    struct stat entry {};
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

bool pairTaken(const QString &path, bool withReport)
{
    return taken(path) || (withReport && taken(dump_report_path(path)));
}

int copyOf(const NumberedName &name, const QString &path)
{
    for (int copy = 1; copy <= kMaxCopies; ++copy)
        if (name.path(copy) == path)
            return copy;
    return 1;
}

// Writes the report's contents for the dump at `dumpPath`.
bool writeReport(OutputFile &report, const QByteArray &text)
{
    return report.resize(0)
        && report.writeAt(0, reinterpret_cast<const uint8_t *>(text.constData()),
                          std::size_t(text.size()));
}

// The file the user named: it replaces an earlier one, and so does its report.
PlacedOutput placeNamed(OutputFile &file, OutputFile *report,
                        const std::function<QByteArray(const QString &)> &reportText)
{
    PlacedOutput placed;
    placed.path = file.targetPath();
    if (report && !writeReport(*report, reportText(placed.path))) {
        placed.reportProblem = report->errorString();
        report = nullptr;
    }
    if (!file.commit())
        return placed;
    placed.ok = true;
    placed.replacedEarlier = file.replacedEarlierFile();
    if (report && !report->commit())
        placed.reportProblem = report->errorString();
    return placed;
}

} // namespace

QString NumberedName::path(int copy) const
{
    const QString name = copy <= 1 ? base + extension
                                   : QStringLiteral("%1 (%2)%3").arg(base).arg(copy).arg(extension);
    return QDir(folder).filePath(name);
}

QString dump_report_path(const QString &dumpPath)
{
    return dumpPath + QStringLiteral(".txt");
}

QString first_free_path(const NumberedName &name, bool withReport)
{
    int copy = 1;
    while (copy < kMaxCopies && pairTaken(name.path(copy), withReport))
        ++copy;
    return name.path(copy);
}

PlacedOutput place_output(OutputFile &file, OutputFile *report,
                          const std::function<QByteArray(const QString &path)> &reportText,
                          const std::optional<NumberedName> &name, const QString &firstPath)
{
    if (report && !report->isOpen())
        report = nullptr;
    if (!name)
        return placeNamed(file, report, reportText);

    PlacedOutput placed;
    for (int copy = copyOf(*name, firstPath); copy <= kMaxCopies; ++copy) {
        const QString path = name->path(copy);
        if (pairTaken(path, report != nullptr))
            continue;
        if (!file.placeAs(path)) {
            if (file.errorNumber() == EEXIST)
                continue;   // taken since the look above
            return placed;
        }
        placed.ok = true;
        placed.path = path;
        if (report && (!writeReport(*report, reportText(path))
                       || !report->placeAs(dump_report_path(path)))) {
            // A report name taken meanwhile: the pair moves on to the next copy.
            if (report->errorNumber() == EEXIST && file.withdraw()) {
                placed.ok = false;
                continue;
            }
            placed.reportProblem = report->errorString();
            report = nullptr;
        }
        file.finishPlacement();
        if (report)
            report->finishPlacement();
        return placed;
    }
    // Every copy taken: the file cannot be placed, and says so.
    file.commit();
    return placed;
}
