// Dump benchmark: a whole cartridge dumped through the operation worker, the operation script
// and its natives from the in-process virtual reader, against a bare loop of read_dump_at at
// the script's own chunk size, in the same process.
//
// What is compared: the time from starting the worker until the last chunk has arrived in its
// buffer (finding the reader, opening the session, allocating the zero-filled buffer, loading
// the script, every script call and native), against the time the bare loop takes to allocate
// the same buffer and read the same bytes. Writing the output file is timed on its own and
// reported beside: the bare loop writes nothing, and a synchronous 64 MiB write measures the
// disk rather than the client.
//
// Each round dumps twice through the worker: once with a cartridge table that knows the image
// (the dump is proven by its SHA-1 and read once) and once with a table that does not (the dump
// is read a second time and compared block by block). Their whole runs are compared with the
// bare loop's.
//
// Usage: dump_bench [--size MiB] [--rounds N] [--throttle MB/s] [--script path]

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "device/aligned_buffer.h"
#include "device/cart_bus.h"
#include "device/platform/platform_io.h"
#include "device/transport.h"
#include "cartridge/cartridge_table_dat.h"
#include "cartridge/cartridge_database.h"
#include "engine/famicom_thread.h"
#include "sim/n64sim.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kReaderRoot = "/virtual/n64reader";

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double mebibytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

long residentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Compares piecewise, so that checking the file does not raise the peak memory it reports.
bool sameAsRom(const QString &file, const std::vector<uint8_t> &rom)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || in.size() != qint64(rom.size()))
        return false;
    std::vector<char> piece(1 << 20);
    for (std::size_t at = 0; at < rom.size(); at += piece.size()) {
        const qint64 n = in.read(piece.data(), qint64(std::min(piece.size(), rom.size() - at)));
        if (n <= 0 || std::memcmp(piece.data(), rom.data() + at, std::size_t(n)) != 0)
            return false;
    }
    return true;
}

struct WorkerTiming {
    double first = 0; // start until the first chunk arrived
    double read = 0;  // start until the buffer is full
    double total = 0; // start until the result, output file included
    uint32_t chunk = 0;
    bool ok = false;
};

// One dump through the worker. The progress reports tell the chunk size and when the last
// byte arrived.
WorkerTiming dumpThroughWorker(FamicomThread &worker, const QString &file, int32_t size,
                               const std::vector<uint8_t> &rom, const KnownDumps &known)
{
    OperationRequest request = worker.request();
    request.mode = DumpRom;
    request.fileName = file;
    request.romSize = size;
    request.saveSize = 0;
    request.knownDumps = known;
    request.romSizeSource = RomSizeSource::Table;
    worker.setRequest(request);
    worker.cancelRequested = 0;

    std::atomic<uint32_t> firstChunk{0};
    std::atomic<Clock::rep> firstAt{0};
    std::atomic<Clock::rep> filledAt{0};
    std::atomic<int> result{-1};
    const auto progress = QObject::connect(
            &worker, &FamicomThread::set_progress, &worker,
            [&](int ile, int max) {
                if (firstChunk == 0) {
                    firstChunk = static_cast<uint32_t>(ile);
                    firstAt = Clock::now().time_since_epoch().count();
                }
                if (ile == max && max == size && filledAt == 0)
                    filledAt = Clock::now().time_since_epoch().count();
            },
            Qt::DirectConnection);
    const auto error = QObject::connect(
            &worker, &FamicomThread::error, &worker, [&](int err) { result = err; },
            Qt::DirectConnection);

    const Clock::time_point start = Clock::now();
    worker.start();
    worker.wait();
    const Clock::time_point end = Clock::now();
    QObject::disconnect(progress);
    QObject::disconnect(error);

    WorkerTiming timing;
    timing.chunk = firstChunk;
    timing.first = seconds(Clock::time_point(Clock::duration(firstAt.load())) - start);
    timing.read = seconds(Clock::time_point(Clock::duration(filledAt.load())) - start);
    timing.total = seconds(end - start);
    timing.ok = result == 1 && sameAsRom(file, rom);
    QFile::remove(file);
    QFile::remove(file + ".txt");
    return timing;
}

struct BareTiming {
    double ready = 0; // start until the buffer is allocated
    double first = 0; // start until the first chunk arrived
    double read = 0;  // start until the buffer is full
    bool ok = false;
};

// The same bytes with nothing between the caller and the transport.
BareTiming bareLoop(uint32_t size, uint32_t chunk, const std::vector<uint8_t> &rom)
{
    find_device("c:");
    session_start();

    BareTiming timing;
    const Clock::time_point start = Clock::now();
    AlignedBuffer buffer(size);
    timing.ready = seconds(Clock::now() - start);
    uint32_t done = 0;
    while (done < size && !buffer.empty()) {
        const uint32_t got = read_dump_at(0, buffer.data() + done, std::min(chunk, size - done));
        if (got == 0)
            break;
        if (done == 0)
            timing.first = seconds(Clock::now() - start);
        done += got;
    }
    timing.read = seconds(Clock::now() - start);
    timing.ok = done == size && std::memcmp(buffer.data(), rom.data(), size) == 0;
    return timing;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Dump through the worker against a bare read loop.");
    parser.addHelpOption();
    const QCommandLineOption sizeOption("size", "Cartridge size in MiB (64).", "MiB", "64");
    const QCommandLineOption roundsOption("rounds", "Rounds of each (5).", "N", "5");
    const QCommandLineOption throttleOption("throttle", "Reader speed cap in MB/s (0: none).",
                                            "MB/s", "0");
    const QCommandLineOption scriptOption(
            "script", "Operation script (the installed one).", "path",
            QCoreApplication::applicationDirPath() + "/mapper/n64.nut");
    parser.addOptions({sizeOption, roundsOption, throttleOption, scriptOption});
    parser.process(app);

    const uint32_t size = parser.value(sizeOption).toUInt() * 1024u * 1024u;
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    if (size == 0 || size > 0x7FFFFFFFu) {
        std::fprintf(stderr, "dump_bench: bad size\n");
        return 2;
    }

    const long rssBefore = residentKiB();
    sim::CartSpec cartSpec;
    cartSpec.size = size;
    sim::VirtualPlatform platform;
    const std::shared_ptr<sim::ReaderModel> reader =
            platform.add_reader(kReaderRoot, sim::make_cart(cartSpec));
    sim::ReaderFaults faults;
    faults.throttle_mbps = parser.value(throttleOption).toDouble();
    reader->set_faults(faults);
    const platform::ScopedPlatformIo seam(platform);
    const long readerKiB = residentKiB() - rssBefore;
    const std::vector<uint8_t> &rom = reader->rom();

    QTemporaryDir outDir;
    FamicomThread worker;
    worker.scriptPath = parser.value(scriptOption);

    // A table that knows the image, and one that does not.
    const QByteArray sha1 = QCryptographicHash::hash(
            QByteArray::fromRawData(reinterpret_cast<const char *>(rom.data()), int(rom.size())),
            QCryptographicHash::Sha1).toHex().toUpper();
    const std::vector<CartridgeRecord> knowing{{int32_t(size), 0, 0, 0, 0, "Bench Cartridge", 0,
                                                0, "", "", "", "", "", sha1.constData(), ""}};
    const std::vector<CartridgeRecord> other{{int32_t(size), 0, 0, 0, 0, "Other Cartridge", 0, 0,
                                              "", "", "", "", "", "0000000000000000000000000000000000000000", ""}};

    std::vector<double> workerRead, workerTotal, bare, workerLoop, bareLoopOnly, unverifiedTotal;
    uint32_t chunk = 0;
    bool allOk = true;
    for (int round = 0; round < rounds; ++round) {
        const WorkerTiming timing = dumpThroughWorker(worker, outDir.filePath("dump.n64"),
                                                      int32_t(size), rom,
                                                      KnownDumps({cartridge_rows_dat(knowing.data(), 1)}));
        const WorkerTiming unverified = dumpThroughWorker(worker, outDir.filePath("dump.n64"),
                                                          int32_t(size), rom,
                                                          KnownDumps({cartridge_rows_dat(other.data(), 1)}));
        allOk = allOk && unverified.ok;
        unverifiedTotal.push_back(unverified.total);
        chunk = timing.chunk;
        const BareTiming plain = chunk ? bareLoop(size, chunk, rom) : BareTiming();
        allOk = allOk && timing.ok && plain.ok;
        workerRead.push_back(timing.read);
        workerTotal.push_back(timing.total);
        workerLoop.push_back(timing.read - timing.first);
        bare.push_back(plain.read);
        bareLoopOnly.push_back(plain.read - plain.first);
        std::printf("round %d: worker %.4f s (first chunk at %.4f s, output file written at "
                    "%.4f s), unverified dump %.4f s, bare loop %.4f s (buffer ready at %.4f s, "
                    "first chunk at %.4f s)%s\n",
                    round + 1, timing.read, timing.first, timing.total, unverified.total,
                    plain.read, plain.ready, plain.first,
                    timing.ok && unverified.ok && plain.ok ? "" : "  [MISMATCH OR FAILURE]");
    }

    const double mib = mebibytes(size);
    const double workerSpeed = mib / median(workerRead);
    const double bareSpeed = mib / median(bare);
    const double ratio = median(bare) / median(workerRead);
    // The chunks after the first: the per-call cost of script, native and progress report
    // against the bare call, without the buffer's first touch.
    const double restMib = mib - mebibytes(chunk);
    const double loopRatio = median(bareLoopOnly) / median(workerLoop);
    const long peak = peakKiB();
    const double clientPeak = (peak - readerKiB) / 1024.0;

    std::printf("\ncartridge %.0f MiB, chunk %u bytes (%u calls), reader throttle %s\n", mib,
                chunk, chunk ? (size + chunk - 1) / chunk : 0,
                faults.throttle_mbps > 0 ? qPrintable(QString::number(faults.throttle_mbps) + " MB/s")
                                         : "none");
    std::printf("whole read phase (medians of %d rounds):\n", rounds);
    std::printf("  worker, script and natives: %8.1f MiB/s\n", workerSpeed);
    std::printf("  bare read_dump_at loop:     %8.1f MiB/s\n", bareSpeed);
    std::printf("  ratio:                      %8.3f (target >= 0.95)\n", ratio);
    std::printf("chunks after the first (per-call cost only):\n");
    std::printf("  worker, script and natives: %8.1f MiB/s\n", restMib / median(workerLoop));
    std::printf("  bare read_dump_at loop:     %8.1f MiB/s\n", restMib / median(bareLoopOnly));
    std::printf("  ratio:                      %8.3f\n", loopRatio);
    std::printf("output file included:       %8.1f MiB/s (worker, median)\n",
                mib / median(workerTotal));
    std::printf("whole runs (medians), against the bare loop:\n");
    std::printf("  verified dump (read once):  %8.4f s  = %.2f x the bare loop\n",
                median(workerTotal), median(workerTotal) / median(bare));
    std::printf("  unverified (read twice):    %8.4f s  = %.2f x the bare loop, %.2f x the verified dump\n",
                median(unverifiedTotal), median(unverifiedTotal) / median(bare),
                median(unverifiedTotal) / median(workerTotal));
    std::printf("peak memory (ru_maxrss):    %8.1f MiB, of which the virtual reader's image %.1f MiB\n",
                peak / 1024.0, readerKiB / 1024.0);
    std::printf("client peak:                %8.1f MiB (target < %.0f MiB = ROM size + 32 MiB)\n",
                clientPeak, mib + 32);
    std::printf("%s\n", allOk ? "every dump matched the cartridge" : "SOME DUMPS FAILED OR DIFFERED");
    return allOk ? 0 : 1;
}
