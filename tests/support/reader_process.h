#pragma once

// Starts and stops the FUSE virtual reader (n64-reader-sim) for the suites and benchmarks that
// drive the client through a real mount. Users define N64_READER_SIM as the program's path.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace readertest {

// n64-reader-sim's exit code when the machine has no FUSE or refuses the mount.
constexpr int kSimExitNoFuse = 3;
constexpr const char *kNoFusePrefix = "FUSE cannot mount here: ";

// Starts the reader with `arguments` and waits until it serves its mount point. Returns an
// empty text once it serves; otherwise why not, beginning with kNoFusePrefix when FUSE is missing.
inline QString startReaderProcess(QProcess &sim, const QStringList &arguments)
{
    sim.start(QStringLiteral(N64_READER_SIM), arguments);
    if (!sim.waitForStarted(10000))
        return sim.errorString();
    QByteArray out;
    while (!out.contains("serving") && sim.state() == QProcess::Running) {
        sim.waitForReadyRead(200);
        out += sim.readAllStandardOutput();
    }
    if (sim.state() == QProcess::Running)
        return {};
    const QString err = QString::fromUtf8(sim.readAllStandardError().trimmed());
    return sim.exitCode() == kSimExitNoFuse ? QLatin1String(kNoFusePrefix) + err : err;
}

// Stops the reader (it unmounts itself on SIGTERM); unmounts by hand if it does not exit.
inline void stopReaderProcess(QProcess &sim, const QString &mountPoint)
{
    if (sim.state() != QProcess::Running)
        return;
    sim.terminate();
    if (!sim.waitForFinished(10000)) {
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mountPoint});
        sim.kill();
        sim.waitForFinished();
    }
}

} // namespace readertest
