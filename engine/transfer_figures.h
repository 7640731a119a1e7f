#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "engine/operation_events.h"

// Live figures of a running transfer, taken from the progress reports it sends: how far it is,
// how fast it goes and how long it has left. Each report costs a few arithmetic operations.
//
// The speed is measured from the first report of a transfer on, so that the time spent before
// the first data arrived (finding the reader, opening the session) does not count. A report
// with another total, or with fewer bytes than the one before, starts a new transfer.
//
// A job of several passes over the same bytes (a dump read a second time to check it) counts
// as one: from setPass() on, the figures continue over the whole job, the time left included.
class TransferFigures {
    Q_DECLARE_TR_FUNCTIONS(TransferFigures)

public:
    // `done` of `total` bytes of the current pass, `elapsedMs` milliseconds after a start of
    // the caller's choosing.
    void update(qint64 done, qint64 total, qint64 elapsedMs);
    // The job's pass `pass.number` of `pass.count` begins; its reports count from 0 again, and
    // the speed is measured afresh.
    void setPass(const TransferPass &pass);

    // The whole job's bytes: the passes before this one count whole.
    qint64 done() const;
    qint64 total() const;
    const TransferPass &pass() const { return pass_; }
    // "Pass 2 of 2 (check)"; empty for a job of one pass.
    QString passText() const;
    // Whole percent, rounded down; 0 without a total.
    int percent() const;
    // Bytes per second; nothing until a later report has moved data and time on.
    std::optional<double> bytesPerSecond() const;
    // Rounded up, so that it shows 0 only at the end; nothing while the speed is unknown.
    std::optional<qint64> secondsLeft() const;

    // "25%, 3.2 MiB/s, 0:03 left"; only the percentage while the speed is unknown, and nothing
    // without a total. MiB are 2^20 bytes. A job of several passes: "Pass 2 of 2 (check): 75%,
    // ...", the percentage and the time left over the whole job.
    QString summary() const;
    // "3145728 of 12582912 bytes, " followed by the summary.
    QString progressLine() const;
    // "2.5 MiB/s": every speed the program shows, in one unit.
    static QString speedText(double bytesPerSecond);

    // 42 -> "0:42", 3725 -> "1:02:05".
    static QString durationText(qint64 seconds);

private:
    qint64 done_ = 0;
    qint64 total_ = 0;
    qint64 elapsedMs_ = 0;
    qint64 firstDone_ = 0;
    qint64 firstElapsedMs_ = 0;
    bool started_ = false;
    TransferPass pass_;
};
