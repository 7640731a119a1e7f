// A whole `n64-reader dump` against `dd iflag=direct conv=fsync`, both as child processes on
// the FUSE virtual reader, both ending with the dump synced in a file on disk.
//
//   dump_stream_bench [--rom-size BYTES] [--runs N] [--throttle MBPS]... [--block BYTES]
//                     [--out-dir DIR] [--tool PATH]
//
// The two commands alternate, run after run; each run is timed from starting the process to
// its exit, so the tool's start, its session, its checks of the dump and the sync all count,
// as do dd's start and sync. Every output file is compared with the image after its run,
// untimed. Medians are compared; the tool's peak memory is its own ru_maxrss (wait4), taken
// through a small launcher process so that the bench's own memory does not count.
// Throttle 0 runs the reader as fast as it can go. The image is a made one and its size is
// given on the tool's command line, so nothing is identified; it is read once (--single-pass),
// as a dump that a known good dump proves is. --tool measures another build of the program
// (the default is the one built with this bench). Before the runs, the CPU time the dump's
// hashes (CRC-32, MD5, SHA-1, SHA-256) take for the image is measured in this process.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "cartridge/dump_hasher.h"
#include "device/cart_bus.h"
#include "device/transport.h"
#include "sim/test_cart.h"
#include "tests/support/reader_process.h"

namespace {

constexpr double kTargetThrottled = 0.97;
constexpr double kTargetUnthrottled = 0.80;
constexpr long kMemoryAllowanceKiB = 32 * 1024;
// CPU seconds all four hashes of a dump may take per 64 MiB.
constexpr double kHashSecondsPer64MiB = 0.3;

struct Options {
    uint32_t romSize = 64u << 20;
    int runs = 5;
    std::vector<double> throttles;
    uint32_t block = 256u << 10;
    QString outDir;
    QString tool = QStringLiteral(N64_READER);
};

// One finished child: wall time from spawn to exit and what wait4 reported.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    long maxRssKiB = 0;
    QString problem;
};

// The figures of one throttle setting, one entry per run.
struct Series {
    std::vector<double> tool;
    std::vector<double> dd;
    std::vector<long> toolRss;
};

double clockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double now()
{
    return clockSeconds(CLOCK_MONOTONIC);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mbPerSecond(uint32_t bytes, double seconds)
{
    return seconds > 0 ? bytes / seconds / 1e6 : 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts argv[0] with `envp`, its standard output and error going to `log`, and waits for it
// with wait4 so that its own resource use is known.
ChildRun spawnAndWait(char *const argv[], char *const envp[], const char *log)
{
    ChildRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const double start = now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.problem = QStringLiteral("cannot start %1: %2").arg(argv[0], strerror(spawned));
        return run;
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    run.seconds = now() - start;
    run.maxRssKiB = usage.ru_maxrss;
    run.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The launcher: `dump_stream_bench --spawn LOG PROGRAM [ARG]...` runs PROGRAM and prints
// "seconds peak-KiB exit-status". A child's peak memory starts from the memory of the process
// that spawned it, so the children are started by this small process and not by the bench,
// which holds the image several times over.
int launch(char **argv)
{
    const ChildRun run = spawnAndWait(argv + 3, environ, argv[2]);
    if (!run.problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(run.problem));
        return 1;
    }
    std::printf("%.6f %ld %d\n", run.seconds, run.maxRssKiB, run.ok ? 0 : 1);
    return 0;
}

// Runs `program` through the launcher, with `arguments` and `environment`; its output goes
// to `log`, which is quoted when the run fails.
ChildRun runChild(const QString &program, const QStringList &arguments,
                  const QStringList &environment, const QString &log)
{
    const QString launcher = QCoreApplication::applicationFilePath();
    std::vector<QByteArray> argStore{QFile::encodeName(launcher), "--spawn",
                                     QFile::encodeName(log), QFile::encodeName(program)};
    for (const QString &a : arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envStore;
    for (const QString &e : environment)
        envStore.push_back(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray figures = QFile::encodeName(log + QStringLiteral(".figures"));
    const ChildRun launched = spawnAndWait(argv.data(), envp.data(), figures.constData());
    ChildRun run;
    int status = 1;
    if (launched.ok
        && std::sscanf(fileBytes(QFile::decodeName(figures)).constData(), "%lf %ld %d",
                       &run.seconds, &run.maxRssKiB, &status)
            == 3)
        run.ok = status == 0;
    if (!run.ok)
        run.problem = QStringLiteral("%1 failed:\n%2%3")
                          .arg(program, QString::fromLocal8Bit(fileBytes(log)),
                               QString::fromLocal8Bit(fileBytes(QFile::decodeName(figures))));
    return run;
}

// Checks that `path` holds the image, then removes it so that the next run starts afresh.
bool takeOutput(const QString &path, const QByteArray &image, QString &problem)
{
    const bool same = fileBytes(path) == image;
    QFile::remove(path);
    if (!same)
        problem = QStringLiteral("%1 does not hold the image").arg(path);
    return same;
}

class Bench {
public:
    Bench(const Options &options, const QTemporaryDir &work, const QString &outDir,
          const QByteArray &image)
        : options_(options), work_(work), outDir_(outDir), image_(image),
          mountPoint_(work.filePath(QStringLiteral("reader")))
    {
    }

    // Serves the image at `throttle` and runs both commands in turn; false on a failure.
    bool measure(double throttle, Series &series);

private:
    QStringList toolEnvironment() const;
    bool runTool(Series &series);
    bool runDd(Series &series);

    const Options &options_;
    const QTemporaryDir &work_;
    const QString outDir_;
    const QByteArray &image_;
    const QString mountPoint_;
};

QStringList Bench::toolEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("N64_READER_VOLUMES"), mountPoint_);
    // Whatever the tool keeps of its own stays in the work folder.
    environment.insert(QStringLiteral("HOME"), work_.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), work_.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       work_.filePath(QStringLiteral("config")));
    return environment.toStringList();
}

bool Bench::runTool(Series &series)
{
    const QString output = outDir_ + QStringLiteral("/tool.n64");
    const ChildRun run = runChild(
        options_.tool,
        // One pass, as dd reads once: the second read of an unproven dump is measured by
        // dump_bench.
        {QStringLiteral("dump"), output, QStringLiteral("--rom-size"),
         QStringLiteral("0x") + QString::number(options_.romSize, 16),
         QStringLiteral("--single-pass")},
        toolEnvironment(), work_.filePath(QStringLiteral("tool.log")));
    QString problem = run.problem;
    if (!run.ok || !takeOutput(output, image_, problem)) {
        std::fprintf(stderr, "dump_stream_bench: %s\n", qPrintable(problem));
        return false;
    }
    series.tool.push_back(run.seconds);
    series.toolRss.push_back(run.maxRssKiB);
    return true;
}

// dd reads from wherever the reader's bus stands: a new session puts it at the ROM's start.
bool Bench::runDd(Series &series)
{
    if (!find_device("c:") || session_start() != 512) {
        std::fprintf(stderr, "dump_stream_bench: cannot open a session for dd\n");
        return false;
    }
    const QString output = outDir_ + QStringLiteral("/dd.z64");
    const ChildRun run = runChild(
        QStringLiteral("/bin/dd"),
        {"if=" + mountPoint_ + "/DUMP.ROM", "of=" + output, QStringLiteral("iflag=direct"),
         "bs=" + QString::number(options_.block), QStringLiteral("conv=fsync"),
         "count=" + QString::number(options_.romSize / options_.block)},
        QProcessEnvironment::systemEnvironment().toStringList(),
        work_.filePath(QStringLiteral("dd.log")));
    QString problem = run.problem;
    if (!run.ok || !takeOutput(output, image_, problem)) {
        std::fprintf(stderr, "dump_stream_bench: %s\n", qPrintable(problem));
        return false;
    }
    series.dd.push_back(run.seconds);
    return true;
}

bool Bench::measure(double throttle, Series &series)
{
    QDir().mkpath(mountPoint_);
    QStringList arguments{mountPoint_, QStringLiteral("--rom"),
                          work_.filePath(QStringLiteral("bench.z64"))};
    if (throttle > 0)
        arguments << QStringLiteral("--throttle") << QString::number(throttle);
    QProcess sim;
    if (const QString problem = readertest::startReaderProcess(sim, arguments);
        !problem.isEmpty()) {
        std::fprintf(stderr, "dump_stream_bench: the reader did not start: %s\n",
                     qPrintable(problem));
        return false;
    }
    bool ok = true;
    for (int run = 1; ok && run <= options_.runs; ++run) {
        ok = runTool(series) && runDd(series);
        if (ok) {
            const uint32_t bytes = options_.romSize;
            std::printf("%8s %4d %9.3f %9.1f %10ld %9.3f %9.1f\n",
                        throttle > 0 ? qPrintable(QString::number(throttle)) : "none", run,
                        series.tool.back(), mbPerSecond(bytes, series.tool.back()),
                        series.toolRss.back(), series.dd.back(),
                        mbPerSecond(bytes, series.dd.back()));
            std::fflush(stdout);
        }
    }
    readertest::stopReaderProcess(sim, mountPoint_);
    return ok;
}

// Prints the medians and how they stand against the targets; false when one is missed.
bool report(const Options &options, double throttle, const Series &series)
{
    const double tool = median(series.tool);
    const double dd = median(series.dd);
    const double ratio = tool > 0 ? dd / tool : 0;
    const double target = throttle > 0 ? kTargetThrottled : kTargetUnthrottled;
    const long peak = *std::max_element(series.toolRss.begin(), series.toolRss.end());
    const long limit = long(options.romSize / 1024) + kMemoryAllowanceKiB;
    std::printf("%8s  medians: tool %.3f s (%.1f MB/s), dd %.3f s (%.1f MB/s); ratio %.3f "
                "(target >= %.2f: %s); tool peak memory %ld KiB (limit %ld KiB: %s)\n",
                throttle > 0 ? qPrintable(QString::number(throttle)) : "none", tool,
                mbPerSecond(options.romSize, tool), dd, mbPerSecond(options.romSize, dd), ratio,
                target, ratio >= target ? "met" : "MISSED", peak, limit,
                peak <= limit ? "met" : "MISSED");
    return ratio >= target && peak <= limit;
}

// The CPU time of this thread hashing `image` as a dump is hashed (in the pieces the hash thread
// takes), scaled to 64 MiB: the median of five runs. Prints it and whether it meets the target.
bool measureHashes(const QByteArray &image)
{
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    const auto *data = reinterpret_cast<const uint8_t *>(image.constData());
    const std::size_t size = std::size_t(image.size());
    std::vector<double> seconds;
    for (int run = 0; run < 5; ++run) {
        const double start = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        DumpHasher hasher;
        for (std::size_t done = 0; done < size; done += kPiece)
            hasher.addData(data + done, std::min(kPiece, size - done));
        const QByteArray digest = hasher.sha256Hex() + hasher.sha1Hex() + hasher.md5Hex();
        seconds.push_back((clockSeconds(CLOCK_THREAD_CPUTIME_ID) - start) * double(64u << 20)
                          / double(size));
        if (digest.isEmpty())
            return false;
    }
    const double perDump = median(seconds);
    std::printf("hashes (CRC-32, MD5, SHA-1, SHA-256): %.3f s CPU per 64 MiB (target <= %.2f s: "
                "%s)\n",
                perDump, kHashSecondsPer64MiB, perDump <= kHashSecondsPer64MiB ? "met" : "MISSED");
    return perDump <= kHashSecondsPer64MiB;
}

// A byte count: decimal, 0x hexadecimal, or decimal with a K or M suffix.
std::optional<uint32_t> parseBytes(QString text)
{
    qint64 unit = 1;
    if (text.endsWith('K', Qt::CaseInsensitive))
        unit = 1024;
    else if (text.endsWith('M', Qt::CaseInsensitive))
        unit = 1024 * 1024;
    if (unit != 1)
        text.chop(1);
    bool ok = false;
    const qint64 value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? text.mid(2).toLongLong(&ok, 16)
        : text.toLongLong(&ok, 10);
    if (!ok || value <= 0 || value > qint64(UINT32_MAX) / unit)
        return std::nullopt;
    return uint32_t(value * unit);
}

bool parseOptions(const QStringList &args, Options &options)
{
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        const QString &name = args[i];
        if (name == QLatin1String("--rom-size") && hasValue) {
            const auto bytes = parseBytes(args[++i]);
            if (!bytes)
                return false;
            options.romSize = *bytes;
        } else if (name == QLatin1String("--block") && hasValue) {
            const auto bytes = parseBytes(args[++i]);
            if (!bytes)
                return false;
            options.block = *bytes;
        } else if (name == QLatin1String("--runs") && hasValue) {
            options.runs = std::max(1, args[++i].toInt());
        } else if (name == QLatin1String("--throttle") && hasValue) {
            options.throttles.push_back(std::max(0.0, args[++i].toDouble()));
        } else if (name == QLatin1String("--out-dir") && hasValue) {
            options.outDir = args[++i];
        } else if (name == QLatin1String("--tool") && hasValue) {
            options.tool = args[++i];
        } else {
            return false;
        }
    }
    if (options.throttles.empty())
        options.throttles = {40, 5};
    return options.block % 512 == 0 && options.romSize % options.block == 0;
}

bool writeImage(const QString &path, const QByteArray &image)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 && std::strcmp(argv[1], "--spawn") == 0)
        return launch(argv);
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app.arguments(), options)) {
        std::fprintf(stderr,
                     "usage: dump_stream_bench [--rom-size BYTES] [--runs N] [--throttle MBPS]... "
                     "[--block BYTES] [--out-dir DIR] [--tool PATH]\n(sizes in bytes, 0x hex, or with K or M; "
                     "the block is a multiple of 512 that divides the ROM size)\n");
        return 1;
    }
    const QTemporaryDir work;
    sim::CartSpec cartSpec;
    cartSpec.size = options.romSize;
    const std::vector<uint8_t> rom = sim::make_cart(cartSpec);
    const QByteArray image(reinterpret_cast<const char *>(rom.data()), int(rom.size()));
    const QString outDir = options.outDir.isEmpty() ? work.path() : options.outDir;
    if (!work.isValid() || !writeImage(work.filePath(QStringLiteral("bench.z64")), image)) {
        std::fprintf(stderr, "dump_stream_bench: cannot write the test cartridge\n");
        return 1;
    }
    // This process opens the sessions that put the bus at the ROM's start before each dd run.
    qputenv("N64_READER_VOLUMES", QFile::encodeName(work.filePath(QStringLiteral("reader"))));

    std::printf("%u-byte made cartridge, %d runs per command, outputs in %s, dd bs=%u\ntool: %s\n",
                options.romSize, options.runs, qPrintable(outDir), options.block,
                qPrintable(options.tool));
    const bool hashesMet = measureHashes(image);
    std::printf("%8s %4s %9s %9s %10s %9s %9s\n", "MB/s cap", "run", "tool s", "tool MB/s",
                "tool KiB", "dd s", "dd MB/s");
    std::vector<Series> all(options.throttles.size());
    Bench bench(options, work, outDir, image);
    for (std::size_t i = 0; i < options.throttles.size(); ++i) {
        if (!bench.measure(options.throttles[i], all[i]))
            return 1;
    }
    bool met = hashesMet;
    for (std::size_t i = 0; i < options.throttles.size(); ++i)
        met = report(options, options.throttles[i], all[i]) && met;
    return met ? 0 : 2;
}
