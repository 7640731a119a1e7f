#pragma once

#include <QString>
#include <QTextStream>

class TransferFigures;

// The window's console as plain text: one message per call, the separator as an empty line,
// and, where the progress stream is a terminal, a progress line rewritten in place.
class TextOutput {
public:
    TextOutput(QTextStream &out, QTextStream &progress, bool showProgress);

    // A message as the window's console takes it. Line breaks ("\n" or "\r\n") inside it start
    // further lines; one at its end is absorbed by the line's own end.
    void message(const QString &text);
    // Where the window draws its rule.
    void separator();
    // Rewrites the progress line, when there is one.
    void progress(const TransferFigures &figures);
    // Ends a shown progress line, keeping its last figures on screen.
    void endProgress();

private:
    QTextStream &out_;
    QTextStream &progress_;
    const bool showProgress_;
    int shownWidth_ = 0;   // characters of the progress line on screen; 0 when none
};
