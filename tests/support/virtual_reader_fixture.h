#pragma once

// The virtual reader the suites share, and helpers to run the operation worker against it and
// to look at what it wrote.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/platform/platform_io.h"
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

// A cartridge whose header carries `gameCode` and, where given, forced check values: the keys
// that find a row of the cartridge table (unset: computed, so that no row matches).
inline std::vector<uint8_t> makeRom(uint32_t size, const std::string &gameCode,
                                    std::optional<uint32_t> crc1 = {},
                                    std::optional<uint32_t> crc2 = {})
{
    sim::CartSpec cartSpec;
    cartSpec.size = size;
    cartSpec.game_code = gameCode;
    cartSpec.crc1 = crc1;
    cartSpec.crc2 = crc2;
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

// A virtual reader served to the transport for the life of the object: the platform, the reader
// plugged into it and the seam that puts the platform in the system's place. Members are destroyed
// in reverse order, so the seam goes before the platform it points to. The seam puts back what
// was there before it: to replace one VirtualReader with another, end the old one first.
struct VirtualReader {
    // The platform alone; plugIn() adds the reader later (a case that picks its own cartridge).
    VirtualReader() = default;
    // A reader at kReaderRoot with the given cartridge and flat save memory.
    explicit VirtualReader(std::vector<uint8_t> rom, std::vector<uint8_t> save = {},
                           const std::string &label = sim::kDefaultLabel,
                           const std::string &firmware = sim::kDefaultFirmware)
    {
        plugIn(kReaderRoot, std::move(rom), std::move(save), label, firmware);
    }
    // A reader at kReaderRoot built by the caller (another save chip).
    explicit VirtualReader(std::shared_ptr<sim::ReaderModel> reader)
    {
        plugIn(kReaderRoot, std::move(reader));
    }
    VirtualReader(const VirtualReader &) = delete;
    VirtualReader &operator=(const VirtualReader &) = delete;

    // Adds a reader on a removable volume at `mountPoint`; it becomes `model`.
    const std::shared_ptr<sim::ReaderModel> &plugIn(const std::string &mountPoint,
                                                    std::vector<uint8_t> rom,
                                                    std::vector<uint8_t> save = {},
                                                    const std::string &label = sim::kDefaultLabel,
                                                    const std::string &firmware = sim::kDefaultFirmware)
    {
        model = platform.add_reader(mountPoint, std::move(rom), std::move(save), label, firmware);
        return model;
    }
    const std::shared_ptr<sim::ReaderModel> &plugIn(const std::string &mountPoint,
                                                    std::shared_ptr<sim::ReaderModel> reader,
                                                    const std::string &label = sim::kDefaultLabel)
    {
        model = platform.add_reader(mountPoint, std::move(reader), label);
        return model;
    }

    // The conversations the reader last plugged in has had: the sessions opened on it.
    int sessionsOpened() const
    {
        int opened = 0;
        for (const sim::ReaderCommand &command : model->accepted_commands())
            opened += command.command == sim::kOpenSession ? 1 : 0;
        return opened;
    }

    sim::VirtualPlatform platform;
    std::shared_ptr<sim::ReaderModel> model; // the reader last plugged in
    platform::ScopedPlatformIo seam{platform};
};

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
