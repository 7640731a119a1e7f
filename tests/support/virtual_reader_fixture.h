#pragma once

// Runs the operation worker against the in-process virtual reader and records what it reports.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "engine/famicom_thread.h"
#include "engine/save_backup.h"
#include "sim/n64sim.h"

namespace enginetest {

constexpr const char *kReaderRoot = "/virtual/n64reader";

inline QString shippedScript()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/n64.nut");
}

inline std::vector<uint8_t> makeRom(uint32_t size)
{
    sim::CartSpec cartSpec;
    cartSpec.size = size;
    return sim::make_cart(cartSpec);
}

inline std::vector<uint8_t> pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return bytes;
}

inline QByteArray toBytes(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()));
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Everything one run emitted, in order per signal.
struct RunRecord {
    QStringList log;
    std::vector<std::pair<int, int>> progress;
    int error = -1;
    int errorCount = 0;
};

// Starts the worker as the commands do and waits for its result.
inline RunRecord runWorker(FamicomThread &worker, int timeoutMs = 60000)
{
    QSignalSpy logSpy(&worker, &FamicomThread::log);
    QSignalSpy progressSpy(&worker, &FamicomThread::set_progress);
    QSignalSpy errorSpy(&worker, &FamicomThread::error);
    worker.start(QThread::NormalPriority);
    if (!worker.wait(static_cast<unsigned long>(timeoutMs)))
        qFatal("the worker did not finish");
    QCoreApplication::processEvents(); // deliver the queued reports

    RunRecord record;
    for (const QList<QVariant> &args : logSpy)
        record.log << args.at(0).toString();
    for (const QList<QVariant> &args : progressSpy)
        record.progress.emplace_back(args.at(0).toInt(), args.at(1).toInt());
    record.errorCount = errorSpy.size();
    if (!errorSpy.isEmpty())
        record.error = errorSpy.last().at(0).toInt();
    return record;
}

// For the life of the object, the user's folders are in a temporary home, so that save backups
// never reach the real data folder.
class TestDataHome {
public:
    TestDataHome() : savedHome_(qgetenv("HOME")), savedData_(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("HOME", QFile::encodeName(home_.path()));
        qunsetenv("XDG_DATA_HOME");
        QStandardPaths::setTestModeEnabled(true);
    }
    ~TestDataHome()
    {
        qputenv("HOME", savedHome_);
        if (!savedData_.isNull())
            qputenv("XDG_DATA_HOME", savedData_);
    }
    TestDataHome(const TestDataHome &) = delete;
    TestDataHome &operator=(const TestDataHome &) = delete;

    bool isValid() const { return home_.isValid(); }
    // Where the programs keep save backups in this home.
    QString backups() const { return home_.path() + QStringLiteral("/.local/share/n64-reader/backups"); }

private:
    QTemporaryDir home_;
    QByteArray savedHome_;
    QByteArray savedData_;
};

// Entries of `dir` other than . and .. (finds temporary files left behind).
inline QStringList dirEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace enginetest
