// Counts the CMD.CMD writes of Read RAM and Write RAM for each save memory the reader reaches,
// through the operation worker and the operation script against the in-process virtual reader.
// Every FlashRAM step is ready at its first poll; Write RAM reads the save back (as the window
// does by default), so its figure holds the look at the bus, the backup, the write and the
// read-back. Each line also shows how many of the writes carried save bytes and the time the
// run took against the virtual reader.
//
// Usage: save_commands_bench [--script path]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "cartridge/save_type.h"
#include "device/platform/platform_io.h"
#include "engine/famicom_thread.h"
#include "sim/n64sim.h"

namespace {

constexpr const char *kReaderRoot = "/virtual/n64reader";

struct Case {
    const char *name;
    sim::SaveKind kind;
    uint32_t flashId;
};

constexpr Case kCases[] = {
    {"SRAM 32 KiB", sim::SaveKind::Sram, 0},
    {"SRAM 96 KiB in banks", sim::SaveKind::BankedSram, 0},
    {"FlashRAM MX29L1101", sim::SaveKind::FlashRam, sim::kFlashMx29l1101},
    {"FlashRAM MX29L1100", sim::SaveKind::FlashRam, sim::kFlashMx29l1100},
};

std::unique_ptr<sim::SaveChip> makeChip(const Case &c)
{
    const std::vector<uint8_t> image(sim::save_kind_size(c.kind), 0x3C);
    if (c.kind != sim::SaveKind::FlashRam)
        return sim::make_save_chip(c.kind, image);
    sim::FlashRamOptions options;
    options.chip_id = c.flashId;
    options.busy_polls = 0;
    return std::make_unique<sim::FlashRamChip>(image, options);
}

// A command write carries save bytes when one of its WriteMemory blocks holds more than a
// command word.
int writesWithData(const std::vector<std::vector<uint8_t>> &files)
{
    int count = 0;
    for (const std::vector<uint8_t> &file : files) {
        for (std::size_t at = 0; at + 512 <= file.size(); at += 512) {
            if (file[at + 2] == 0x04 && (file[at + 7] | file[at + 8] << 8) > 4) {
                ++count;
                break;
            }
        }
    }
    return count;
}

struct Figures {
    int result = 0;
    std::size_t writes = 0;
    int withData = 0;
    qint64 ms = 0;
};

Figures runOnce(const Case &c, OperationMode mode, const QString &script, const QTemporaryDir &dir)
{
    sim::VirtualPlatform platform;
    const auto reader = platform.add_reader(
        kReaderRoot, std::make_shared<sim::ReaderModel>(sim::make_cart({}), makeChip(c)));
    const platform::ScopedPlatformIo seam(platform);

    const int32_t size = int32_t(sim::save_kind_size(c.kind));
    const QString input = dir.filePath(QStringLiteral("in.sav"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, '\x5A')) != size)
        return {};
    file.close();

    OperationRequest request;
    request.mode = mode;
    request.fileName = mode == WriteSave ? input : dir.filePath(QStringLiteral("out.sav"));
    request.scriptPath = script;
    request.saveSize = size;
    request.saveType = c.kind == sim::SaveKind::FlashRam ? FlashRam : Sram;
    request.verifyAfterWrite = true;
    request.backupFolder = dir.filePath(QStringLiteral("backups"));
    FamicomThread worker;
    worker.setRequest(request);
    int result = -1;
    QObject::connect(&worker, &FamicomThread::error, &worker, [&](int err) { result = err; },
                     Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    worker.start();
    worker.wait();
    Figures figures;
    figures.ms = clock.elapsed();
    figures.result = result;
    const auto files = reader->command_files();
    figures.writes = files.size();
    figures.withData = writesWithData(files);
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("CMD.CMD writes of Read RAM and Write RAM per save memory.");
    parser.addHelpOption();
    const QCommandLineOption scriptOption(
        "script", "Operation script (the installed one).", "path",
        QCoreApplication::applicationDirPath() + "/mapper/n64.nut");
    parser.addOption(scriptOption);
    parser.process(app);

    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    std::printf("%-24s %-10s %8s %10s %8s\n", "save memory", "operation", "writes", "with data",
                "ms");
    for (const Case &c : kCases) {
        for (const OperationMode mode : {ReadSave, WriteSave}) {
            const Figures f = runOnce(c, mode, parser.value(scriptOption), dir);
            std::printf("%-24s %-10s %8zu %10d %8lld%s\n", c.name,
                        mode == ReadSave ? "Read RAM" : "Write RAM", f.writes, f.withData,
                        static_cast<long long>(f.ms), f.result == 1 ? "" : "  (failed)");
        }
    }
    return 0;
}
