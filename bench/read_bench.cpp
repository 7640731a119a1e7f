// Reads a 64 MiB cartridge from the FUSE virtual reader through read_dump_at, and the same
// bytes with `dd iflag=direct` at the same block size, and prints how the two compare.
//
//   read_bench [--block BYTES]... [--throttle MBPS]... [--rounds N]
//
// Both read into one buffer of the block size, so that only the transport differs. Each
// figure is the best of its rounds; dd's own timing is used for dd, so that starting the
// process does not count against it. Throttle 0 runs the reader as fast as it can go, which
// shows the cost of each call; a throttle of a USB reader's speed shows what a user sees.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "device/aligned_buffer.h"
#include "device/cart_bus.h"
#include "device/transport.h"
#include "sim/test_cart.h"
#include "tests/support/reader_process.h"

namespace {

constexpr uint32_t kCartSize = 64u << 20;

struct Options {
    std::vector<uint32_t> blocks;
    std::vector<double> throttles;
    int rounds = 3;
};

double mbPerSecond(double seconds)
{
    return seconds > 0 ? kCartSize / seconds / 1e6 : 0;
}

// One untimed pass into a buffer of the whole cartridge: the bytes must be the image.
bool readsTheImage(uint32_t block, const std::vector<uint8_t> &rom)
{
    AlignedBuffer whole(kCartSize);
    if (whole.empty() || cart_set_address(kCartRomBase) != 512)
        return false;
    for (uint32_t at = 0; at < kCartSize; at += block) {
        if (read_dump_at(0, whole.data() + at, block) != block)
            return false;
    }
    return std::equal(rom.begin(), rom.end(), whole.data());
}

// Seconds for one pass with read_dump_at, negative on a short read.
double timeReadDump(uint32_t block)
{
    AlignedBuffer buffer(block);
    cart_set_address(kCartRomBase);
    QElapsedTimer timer;
    timer.start();
    for (uint32_t at = 0; at < kCartSize; at += block) {
        if (read_dump_at(0, buffer.data(), block) != block)
            return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

// Seconds dd reports for the same pass, negative on failure.
double timeDd(const QString &mountPoint, uint32_t block)
{
    cart_set_address(kCartRomBase);
    QProcess dd;
    dd.start(QStringLiteral("dd"),
             {"if=" + mountPoint + "/DUMP.ROM", QStringLiteral("of=/dev/null"),
              "bs=" + QString::number(block), "count=" + QString::number(kCartSize / block),
              QStringLiteral("iflag=direct")});
    if (!dd.waitForFinished(600000) || dd.exitCode() != 0)
        return -1;
    const QString report = QString::fromUtf8(dd.readAllStandardError());
    const auto match = QRegularExpression(QStringLiteral("copied, ([0-9.,e-]+) s")).match(report);
    return match.hasMatch() ? QString(match.captured(1)).replace(',', '.').toDouble() : -1;
}

// Returns false when a pass failed.
bool measure(const QString &mountPoint, const Options &options, double throttle,
             const std::vector<uint8_t> &rom)
{
    for (const uint32_t block : options.blocks) {
        if (!readsTheImage(block, rom)) {
            std::fprintf(stderr, "read_bench: read_dump_at did not deliver the image\n");
            return false;
        }
        double best = -1, bestDd = -1;
        for (int round = 0; round < options.rounds; ++round) {
            const double ours = timeReadDump(block);
            const double dd = timeDd(mountPoint, block);
            if (ours < 0 || dd < 0) {
                std::fprintf(stderr, "read_bench: a %s pass failed\n",
                             ours < 0 ? "read_dump_at" : "dd");
                return false;
            }
            best = best < 0 ? ours : std::min(best, ours);
            bestDd = bestDd < 0 ? dd : std::min(bestDd, dd);
        }
        std::printf("%10s %10u %18.1f %16.1f %8.3f\n",
                    throttle > 0 ? qPrintable(QString::number(throttle)) : "none", block,
                    mbPerSecond(best), mbPerSecond(bestDd), bestDd / best);
        std::fflush(stdout);
    }
    return true;
}

bool parseOptions(const QStringList &args, Options &options)
{
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--block") && hasValue)
            options.blocks.push_back(args[++i].toUInt());
        else if (args[i] == QLatin1String("--throttle") && hasValue)
            options.throttles.push_back(args[++i].toDouble());
        else if (args[i] == QLatin1String("--rounds") && hasValue)
            options.rounds = std::max(1, args[++i].toInt());
        else
            return false;
    }
    if (options.blocks.empty())
        options.blocks = {256u << 10, 1u << 20, 4u << 20};
    if (options.throttles.empty())
        options.throttles = {0, 40};
    return std::all_of(options.blocks.begin(), options.blocks.end(), [](uint32_t block) {
        return block >= 1024 && block % 512 == 0 && kCartSize % block == 0;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app.arguments(), options)) {
        std::fprintf(stderr, "usage: read_bench [--block BYTES]... [--throttle MBPS]... "
                             "[--rounds N]\n(block sizes divide 64 MiB, are multiples of "
                             "512 and at least 1024)\n");
        return 1;
    }

    QTemporaryDir dir;
    sim::CartSpec cartSpec;
    cartSpec.size = kCartSize;
    const std::vector<uint8_t> rom = sim::make_cart(cartSpec);
    QFile romFile(dir.filePath(QStringLiteral("bench.z64")));
    if (!dir.isValid() || !romFile.open(QIODevice::WriteOnly)
        || romFile.write(reinterpret_cast<const char *>(rom.data()), rom.size())
                != qint64(rom.size())) {
        std::fprintf(stderr, "read_bench: cannot write the test cartridge\n");
        return 1;
    }
    romFile.close();
    const QString mountPoint = dir.filePath(QStringLiteral("reader"));
    QDir().mkpath(mountPoint);
    qputenv("N64_READER_VOLUMES", QFile::encodeName(mountPoint));

    std::printf("64 MiB cartridge, best of %d rounds\n", options.rounds);
    std::printf("%10s %10s %18s %16s %8s\n", "MB/s cap", "block", "read_dump_at MB/s",
                "dd direct MB/s", "ratio");
    for (const double throttle : options.throttles) {
        QStringList arguments{mountPoint, QStringLiteral("--rom"), romFile.fileName()};
        if (throttle > 0)
            arguments << QStringLiteral("--throttle") << QString::number(throttle);
        QProcess sim;
        if (const QString problem = readertest::startReaderProcess(sim, arguments);
            !problem.isEmpty()) {
            std::fprintf(stderr, "read_bench: the reader did not start: %s\n", qPrintable(problem));
            return 1;
        }
        const bool ok = find_device("c:") && session_start() == 512
                && measure(mountPoint, options, throttle, rom);
        readertest::stopReaderProcess(sim, mountPoint);
        if (!ok)
            return 1;
    }
    return 0;
}
