#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class OutputFile;

// A name the program makes up for an output when the user names none, and its numbered forms:
// copy 1 is "<folder>/<base><extension>", copy n > 1 is "<folder>/<base> (n)<extension>".
struct NumberedName {
    QString folder;
    QString base;
    QString extension;   // with its dot: ".z64"

    QString path(int copy) const;
};

// A dump's report goes beside it as "<dump file>.txt".
QString dump_report_path(const QString &dumpPath);

// The first copy of `name` of which no file, link or anything else exists, nor, `withReport`,
// its dump report.
QString first_free_path(const NumberedName &name, bool withReport);

// Where an output went.
struct PlacedOutput {
    bool ok = false;
    QString path;                // the file written
    bool replacedEarlier = false;   // it took the place of an earlier file of that name
    QString reportProblem;       // why the report was not written beside it; empty when it was
};

// Puts a finished output `file` in place, and a dump's `report` (when one is open) beside it.
// `reportText` gives the report's contents for the dump's final path.
//
// Without `name` the file takes the place of the path it was opened on, replacing an earlier
// file there; the report follows it. With `name` (a name the program chose, which the file was
// opened on with Replace::Never) nothing is ever replaced: the file and its report take the
// first copy of `name` from `firstCopy` on whose two names are free when they are put in
// place, so that files that appear under a name meanwhile are kept.
//
// A file that cannot be put in place fails the whole (ok false, `file` says why). A report
// that cannot be written once the file is in place is only left out (reportProblem).
PlacedOutput place_output(OutputFile &file, OutputFile *report,
                          const std::function<QByteArray(const QString &path)> &reportText,
                          const std::optional<NumberedName> &name, const QString &firstPath);
