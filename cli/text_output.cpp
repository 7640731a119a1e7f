#include "cli/text_output.h"

#include "engine/transfer_figures.h"

TextOutput::TextOutput(QTextStream &out, QTextStream &progress, bool showProgress)
    : out_(out), progress_(progress), showProgress_(showProgress)
{
}

void TextOutput::message(const QString &text)
{
    endProgress();
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (lines.endsWith(QLatin1Char('\n')))
        lines.chop(1);
    out_ << lines << '\n';
    out_.flush();
}

void TextOutput::separator()
{
    endProgress();
    out_ << '\n';
    out_.flush();
}

void TextOutput::progress(const TransferFigures &figures)
{
    if (!showProgress_ || figures.total() <= 0)
        return;
    const QString line = figures.progressLine();
    // Spaces cover what a longer line before it left on screen.
    progress_ << '\r' << line.leftJustified(shownWidth_);
    progress_.flush();
    shownWidth_ = line.size();
}

void TextOutput::endProgress()
{
    if (shownWidth_ == 0)
        return;
    progress_ << '\n';
    progress_.flush();
    shownWidth_ = 0;
}
