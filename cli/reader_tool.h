#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// The n64-reader command-line tool, callable in-process. It runs the window's operations on the
// same core (Info report, operation worker, script) and needs a QCoreApplication for the
// worker's reports; it blocks until the operation has ended.

struct ToolSetup {
    QString defaultScript;   // mapper/n64.nut beside the program
    bool progressLine = false;   // show a progress line on `err` (it is a terminal)
};

// Exit codes.
constexpr int kToolSuccess = 0;
constexpr int kToolFailure = 1;
constexpr int kToolUsageError = 2;

// `arguments` are those after the program name. Messages go to `out`, usage errors, the tool's
// own complaints and the progress line to `err`.
int run_reader_tool(const QStringList &arguments, QTextStream &out, QTextStream &err,
                    const ToolSetup &setup);
