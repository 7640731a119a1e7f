/*
 * Turns progress reports into figures for the whole job. update records the latest report and,
 * when a new transfer starts, the baseline for measuring speed. setPass says which pass of a job
 * of several passes runs. done, total and percent scale one pass's bytes by the pass count, and
 * the text methods are built on these.
 */
#include "engine/transfer_figures.h"

#include <algorithm>
#include <cmath>

void TransferFigures::update(qint64 done, qint64 total, qint64 elapsedMs)
{
    // Another total is another transfer, of one pass.
    if (started_ && total != total_)
        pass_ = TransferPass();
    // The speed baseline is taken here, so a transfer's first report itself counts as zero bytes
    // in zero time.
    if (!started_ || total != total_ || done < done_) {
        started_ = true;
        firstDone_ = done;
        firstElapsedMs_ = elapsedMs;
    }
    done_ = done;
    total_ = total;
    elapsedMs_ = elapsedMs;
}

void TransferFigures::setPass(const TransferPass &pass)
{
    pass_ = pass;
    // Clearing started_ makes the next update the new speed baseline, even when its total matches
    // the previous pass.
    started_ = false;
    done_ = 0;
    elapsedMs_ = 0;
}

qint64 TransferFigures::done() const
{
    // Example: pass 2 of 2, total_ 12582912 and done_ 3145728 give 15728640 of a total() of
    // 25165824, so percent is 62 (62.5 rounded down).
    return qint64(std::max(pass_.number - 1, 0)) * total_ + std::min(done_, total_);
}

qint64 TransferFigures::total() const
{
    return qint64(std::max(pass_.count, 1)) * total_;
}

QString TransferFigures::passText() const
{
    if (pass_.count <= 1)
        return QString();
    // The passes after the first check what the first one read.
    return pass_.number > 1 ? tr("Pass %1 of %2 (check)").arg(pass_.number).arg(pass_.count)
                            : tr("Pass %1 of %2").arg(pass_.number).arg(pass_.count);
}

int TransferFigures::percent() const
{
    const qint64 whole = total();
    if (whole <= 0 || done() <= 0)
        return 0;
    return static_cast<int>(done() * 100 / whole);
}

std::optional<double> TransferFigures::bytesPerSecond() const
{
    // Example: a baseline of 0 bytes at 500 ms and a latest report of 3145728 bytes at 1500 ms
    // give 3145728 bytes/s, shown as 3.0 MiB/s.
    const qint64 bytes = done_ - firstDone_;
    const qint64 ms = elapsedMs_ - firstElapsedMs_;
    if (bytes <= 0 || ms <= 0)
        return std::nullopt;
    return bytes * 1000.0 / ms;
}

std::optional<qint64> TransferFigures::secondsLeft() const
{
    const std::optional<double> rate = bytesPerSecond();
    if (!rate)
        return std::nullopt;
    const qint64 left = std::max<qint64>(total() - done(), 0);
    return static_cast<qint64>(std::ceil(left / *rate));
}

QString TransferFigures::speedText(double bytesPerSecond)
{
    return tr("%1 MiB/s").arg(bytesPerSecond / (1024.0 * 1024.0), 0, 'f', 1);
}

QString TransferFigures::summary() const
{
    if (total_ <= 0)
        return QString();
    QString text = tr("%1%").arg(percent());
    if (pass_.count > 1)
        text = tr("%1: %2").arg(passText(), text);
    const std::optional<double> rate = bytesPerSecond();
    if (rate) {
        text += QStringLiteral(", ") + speedText(*rate);
        // secondsLeft() has a value here, because it has one whenever bytesPerSecond() does.
        text += tr(", %1 left").arg(durationText(*secondsLeft()));
    }
    return text;
}

QString TransferFigures::progressLine() const
{
    if (total_ <= 0)
        return QString();
    return tr("%1 of %2 bytes, ").arg(done()).arg(total()) + summary();
}

QString TransferFigures::durationText(qint64 seconds)
{
    const QLatin1Char zero('0');
    const qint64 hours = seconds / 3600;
    // 600 gives hours 0, minutes 10 and seconds "00", so "10:00"; minutes are padded to two digits
    // only when hours show.
    const qint64 minutes = seconds / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, zero);
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, zero).arg(secondsText);
}
