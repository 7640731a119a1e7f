#pragma once

#include <QByteArray>
#include <QList>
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

// Exit codes. A run that a signal cancelled ends with 128 + the signal's number: 130 for
// SIGINT, 143 for SIGTERM, 129 for SIGHUP.
constexpr int kToolSuccess = 0;
constexpr int kToolFailure = 1;
constexpr int kToolUsageError = 2;

// `arguments` are those after the program name. Results go to `out`; messages, errors and the
// progress line to `err` (see TextOutput).
int run_reader_tool(const QStringList &arguments, QTextStream &out, QTextStream &err,
                    const ToolSetup &setup);
// The same from the bytes the system gave (main's argv after the program name): an argument
// that is not valid UTF-8 is refused (decode_tool_arguments) with kToolUsageError.
int run_reader_tool(const QList<QByteArray> &arguments, QTextStream &out, QTextStream &err,
                    const ToolSetup &setup);
