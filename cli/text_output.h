#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class TransferFigures;

// Everything the tool prints, and the one place that decides where it goes:
//   results  (result):  standard output - the Info report of an identified cartridge, the
//                        checks of a dump, "Verify OK." and ">Success!";
//   messages (message): standard error - start lines, the steps of an operation, notes;
//   errors   (error):   standard error - what went wrong.
// Quiet output holds the messages back; showHeld() prints them as errors (when the command
// fails they tell what led to it) and dropHeld() forgets them. The progress line, on standard
// error where that is a terminal, is not shown when quiet.
//
// Text from the reader, the cartridge table, scripts and the command line passes through here:
// every line loses its control characters (C0 but tab, DEL, C1) and escape sequences, so that
// nothing printed can steer the terminal.
class TextOutput {
public:
    TextOutput(QTextStream &out, QTextStream &err, bool showProgress, bool quiet);

    // One call per message; line breaks ("\n" or "\r\n") inside it start further lines, one at
    // its end is absorbed by the line's own end.
    void result(const QString &text);
    void message(const QString &text);
    void error(const QString &text);
    // An empty line where the window draws its rule, on the stream the last line went to;
    // nothing when that line was held back.
    void separator();

    void showHeld();
    void dropHeld();

    // Rewrites the progress line, when there is one.
    void progress(const TransferFigures &figures);
    // Ends a shown progress line, keeping its last figures on screen.
    void endProgress();

private:
    enum class Stream { Out, Err, Held };
    void write(Stream stream, const QString &text);

    QTextStream &out_;
    QTextStream &err_;
    const bool showProgress_;
    const bool quiet_;
    Stream last_ = Stream::Out;
    QStringList held_;   // lines of held messages; an empty entry for a separator
    int shownWidth_ = 0;   // characters of the progress line on screen; 0 when none
};

// `text` without control characters and escape sequences: C0 controls but line feed and tab,
// DEL, C1 controls, and ESC with the sequence it starts (CSI, OSC and the like up to their end,
// or the one character after a lone ESC).
QString printable_text(const QString &text);

// The progress line: "3.00 of 12.00 MiB, 25%, 3.10 MiB/s, 0:03 left"; KiB for totals under a
// MiB; only the percentage while the speed is unknown.
QString progress_line(const TransferFigures &figures);
