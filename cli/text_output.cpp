/*
 * Routes every line the tool prints and strips anything that could steer a terminal. result,
 * message and error each go through write, which splits the text into lines, removes control
 * characters and escape sequences from each line, and sends the lines to standard output, standard
 * error or the held list. The progress line is redrawn in place on standard error with a carriage
 * return, and every write or separator first ends it with a line feed. last_ records where the
 * latest line went, so separator follows it and a held separator stays held. showHeld replays the
 * held lines as errors.
 */
#include "cli/text_output.h"

#include <QCoreApplication>

#include "engine/transfer_figures.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(TextOutput)
};

constexpr char16_t kEscape = 0x1B;
// A C1 control may arrive as a single UTF-16 unit, so the C1 forms are handled alongside their
// ESC-prefixed forms.
constexpr char16_t kCsi = 0x9B;   // the C1 form of ESC [
constexpr char16_t kBell = 0x07;

bool isControl(char16_t c)
{
    // A lone carriage return is dropped here as well, so no line can move the cursor back and
    // overwrite what was printed before it.
    return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F);
}

// Past the end of the escape sequence that starts at `i` (at ESC or a C1 CSI).
int skipEscape(const QString &text, int i)
{
    const int size = text.size();
    char16_t kind = text.at(i).unicode();
    ++i;
    if (kind == kEscape) {
        // An ESC at the very end of the text removes only itself.
        if (i >= size)
            return i;
        kind = text.at(i).unicode();
        ++i;
        if (kind == u'[')
            kind = kCsi;
    }
    if (kind == kCsi) {
        // Parameters and intermediates, then one final byte.
        while (i < size && text.at(i).unicode() >= 0x20 && text.at(i).unicode() < 0x40)
            ++i;
        return i < size ? i + 1 : i;
    }
    // OSC, DCS, SOS, PM and APC, plus their C1 forms 0x9D and 0x90, carry a string. An
    // unterminated string swallows the rest of the text it was given.
    if (kind == u']' || kind == u'P' || kind == u'X' || kind == u'^' || kind == u'_'
        || kind == 0x9D || kind == 0x90) {
        // A string up to BEL or ST (ESC \ or 0x9C).
        while (i < size) {
            const char16_t c = text.at(i).unicode();
            if (c == kBell || c == 0x9C)
                return i + 1;
            if (c == kEscape && i + 1 < size && text.at(i + 1) == QLatin1Char('\\'))
                return i + 2;
            ++i;
        }
        return i;
    }
    // Any other ESC removes itself and the one character after it, for example ESC 7.
    return i;
}

// Bytes as MiB, or KiB when `total` is under a MiB.
QString amount(qint64 bytes, qint64 total)
{
    // The unit is chosen from the total, so the done amount and the total share it: 3145728 of
    // 12582912 gives "3.00" of "12.00".
    const bool mebibytes = total >= 1024 * 1024;
    const double unit = mebibytes ? 1024.0 * 1024.0 : 1024.0;
    return QString::number(bytes / unit, 'f', 2);
}

} // namespace

QString printable_text(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (int i = 0; i < text.size();) {
        const char16_t c = text.at(i).unicode();
        // Only these four values start a sequence; any other C1 control, such as a lone 0x9C, is
        // dropped on its own by isControl.
        if (c == kEscape || c == kCsi || c == 0x9D || c == 0x90) {
            i = skipEscape(text, i);
            continue;
        }
        if (!isControl(c))
            kept += text.at(i);
        ++i;
    }
    return kept;
}

QString progress_line(const TransferFigures &figures)
{
    const qint64 total = figures.total();
    // This uses the same 1 MiB threshold as amount, so the unit label always matches the numbers.
    const QString unit = total >= 1024 * 1024 ? QStringLiteral("MiB") : QStringLiteral("KiB");
    QString line = Text::tr("%1 of %2 %3, %4%")
                       .arg(amount(figures.done(), total), amount(total, total), unit)
                       .arg(figures.percent());
    if (!figures.passText().isEmpty())
        line = Text::tr("%1: %2").arg(figures.passText(), line);
    const std::optional<double> speed = figures.bytesPerSecond();
    const std::optional<qint64> left = figures.secondsLeft();
    // The speed and time left are appended only when both are known; the speed is truncated to
    // whole bytes per second before it is scaled.
    if (speed && left)
        line += Text::tr(", %1 %2/s, %3 left")
                    .arg(amount(qint64(*speed), total), unit,
                         TransferFigures::durationText(*left));
    return line;
}

TextOutput::TextOutput(QTextStream &out, QTextStream &err, bool showProgress, bool quiet)
    : out_(out), err_(err), showProgress_(showProgress && !quiet), quiet_(quiet)
{
}

void TextOutput::result(const QString &text)
{
    write(Stream::Out, text);
}

void TextOutput::message(const QString &text)
{
    // In quiet mode messages are collected for showHeld or dropHeld instead of being printed.
    write(quiet_ ? Stream::Held : Stream::Err, text);
}

void TextOutput::error(const QString &text)
{
    write(Stream::Err, text);
}

void TextOutput::write(Stream stream, const QString &text)
{
    QString lines = text;
    // "\r\n" is normalised before the final line break is chopped, so "a\r\n" yields one line "a".
    // An empty text still prints one empty line.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (lines.endsWith(QLatin1Char('\n')))
        lines.chop(1);
    QStringList split = lines.split(QLatin1Char('\n'));
    // Sanitising each line after the split keeps an unterminated escape string from swallowing the
    // lines that follow it.
    for (QString &line : split)
        line = printable_text(line);
    // last_ is set even for held text, so a separator after a held message is held too.
    last_ = stream;
    if (stream == Stream::Held) {
        held_ << split;
        return;
    }
    // Any progress line is ended first, so the new line starts at the left margin and does not
    // overwrite the figures.
    endProgress();
    QTextStream &target = stream == Stream::Out ? out_ : err_;
    for (const QString &line : split)
        target << line << '\n';
    target.flush();
}

void TextOutput::separator()
{
    if (last_ == Stream::Held) {
        held_ << QString();
        return;
    }
    endProgress();
    QTextStream &target = last_ == Stream::Out ? out_ : err_;
    target << '\n';
    target.flush();
}

void TextOutput::showHeld()
{
    // held_ is emptied before the loop; writing with Err never adds to it.
    const QStringList lines = std::exchange(held_, {});
    for (const QString &line : lines)
        write(Stream::Err, line);
}

void TextOutput::dropHeld()
{
    held_.clear();
}

void TextOutput::progress(const TransferFigures &figures)
{
    // With no known total there is no progress line at all.
    if (!showProgress_ || figures.total() <= 0)
        return;
    const QString line = progress_line(figures);
    // Spaces cover what a longer line before it left on screen.
    err_ << '\r' << line.leftJustified(shownWidth_);
    err_.flush();
    // The unpadded length is stored, so padding only covers the previous line, never more.
    shownWidth_ = line.size();
}

void TextOutput::endProgress()
{
    if (shownWidth_ == 0)
        return;
    // A line feed rather than an erase leaves the last figures visible above what follows.
    err_ << '\n';
    err_.flush();
    shownWidth_ = 0;
}
