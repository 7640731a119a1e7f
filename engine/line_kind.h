#pragma once

#include <QMetaType>
#include <QString>

// What a line of an operation or of Info is. Front ends decide by it, never by a line's text:
// which stream of the tool a line goes to, what the window adds after it.
enum class LineKind {
    Step,       // what the run is doing: the start and finish of the script, a backup, a re-read
    Script,     // printed by the operation script, or the script engine's report of its error
    Warning,    // something the user should know that does not end the run
    Finding,    // a result: the checks of a dump and its verdict, a verified save write, the
                // facts Info read (the cartridge, its header, its save memory, its size)
    Reader,     // Info: the reader's own block (label, firmware)
    Advice,     // what the user can do next: Info's checklist for a cartridge it does not know
    Failure,    // why the run failed: the outcome's reason and the lines that explain it
    Cancelled,  // the one line of a cancelled run, saying what it left
};

// One line with its kind.
struct KindedLine {
    LineKind kind = LineKind::Step;
    QString text;
};

Q_DECLARE_METATYPE(LineKind)
