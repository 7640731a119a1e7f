// n64-reader-sim: the virtual reader as a FUSE filesystem, for running the client without the
// hardware. Save memory goes back to --save when it exits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sim/fuse_reader.h"
#include "sim/mount_table.h"
#include "sim/reader_model.h"

namespace {

// Exit codes: 1 usage, 2 bad input (ROM, save, mount point), 3 FUSE unavailable or refused.
constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
constexpr int kExitFuse = 3;

constexpr const char *kUsage =
        "usage: n64-reader-sim MOUNTPOINT --rom FILE [options]\n"
        "  --save FILE           save memory image, loaded at start and written back at exit\n"
        "  --save-size BYTES     save memory size when FILE does not exist yet (default 32768)\n"
        "  --label TEXT          volume label (default N64READER)\n"
        "  --firmware TEXT       firmware text in K-DRIVER.DMP\n"
        "  --throttle MBPS       limit DUMP.ROM to this many MB/s\n"
        "faults:\n"
        "  --no-marker           serve no K-DRIVER.DMP\n"
        "  --unplug-after BYTES  vanish after delivering this many DUMP.ROM bytes\n"
        "  --short-read BYTES    deliver at most this many bytes per DUMP.ROM read\n"
        "  --fail-commands       refuse every CMD.CMD write\n"
        "  --corrupt-save OFFSET:LENGTH:XOR   alter save bytes as they are written\n"
        "  --debug               FUSE debug output\n";

struct Options {
    std::string mountPoint;
    std::string romPath;
    std::string savePath;
    uint32_t saveSize = 32768;
    std::string label = "N64READER";
    std::string firmware = sim::kDefaultFirmware;
    sim::ReaderFaults faults;
    bool debug = false;
};

void complain(const std::string &message)
{
    std::fprintf(stderr, "n64-reader-sim: %s\n", message.c_str());
}

bool parseUnsigned(const std::string &text, unsigned long long &value)
{
    if (text.empty() || text[0] == '-')
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

bool parseCorruption(const std::string &text, sim::SaveCorruption &out)
{
    unsigned long long offset = 0, length = 0, mask = 0;
    const auto first = text.find(':');
    const auto second = text.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return false;
    if (!parseUnsigned(text.substr(0, first), offset)
        || !parseUnsigned(text.substr(first + 1, second - first - 1), length)
        || !parseUnsigned(text.substr(second + 1), mask) || offset > UINT32_MAX
        || length > UINT32_MAX || mask > 0xFF || mask == 0)
        return false;
    out = {uint32_t(offset), uint32_t(length), uint8_t(mask)};
    return true;
}

// Returns false after printing what is wrong.
bool parseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            if (!options.mountPoint.empty()) {
                complain("more than one mount point given");
                return false;
            }
            options.mountPoint = arg;
            continue;
        }
        if (arg == "--no-marker" || arg == "--fail-commands" || arg == "--debug") {
            options.faults.marker_missing |= arg == "--no-marker";
            options.faults.fail_command_writes |= arg == "--fail-commands";
            options.debug |= arg == "--debug";
            continue;
        }
        if (i + 1 >= argc) {
            complain("option " + arg + " needs a value");
            return false;
        }
        const std::string value = argv[++i];
        unsigned long long number = 0;
        bool ok = true;
        if (arg == "--rom") {
            options.romPath = value;
        } else if (arg == "--save") {
            options.savePath = value;
        } else if (arg == "--label") {
            options.label = value;
        } else if (arg == "--firmware") {
            options.firmware = value;
        } else if (arg == "--save-size") {
            ok = parseUnsigned(value, number) && number > 0 && number <= 0x1000000;
            options.saveSize = uint32_t(number);
        } else if (arg == "--throttle") {
            char *end = nullptr;
            options.faults.throttle_mbps = std::strtod(value.c_str(), &end);
            ok = *end == '\0' && options.faults.throttle_mbps > 0;
        } else if (arg == "--unplug-after") {
            ok = parseUnsigned(value, number) && number <= uint64_t(INT64_MAX);
            options.faults.unplug_after_bytes = int64_t(number);
        } else if (arg == "--short-read") {
            ok = parseUnsigned(value, number) && number > 0 && number <= UINT32_MAX;
            options.faults.short_read_limit = uint32_t(number);
        } else if (arg == "--corrupt-save") {
            ok = parseCorruption(value, options.faults.corrupt_save);
        } else {
            complain("unknown option " + arg);
            return false;
        }
        if (!ok) {
            complain("bad value for " + arg + ": " + value);
            return false;
        }
    }
    if (options.mountPoint.empty() || options.romPath.empty()) {
        complain(options.mountPoint.empty() ? "no mount point given" : "no --rom given");
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > 0x7FFFFFFF)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}

// The bus shows the cartridge in its native big-endian order; images in the 16-bit swapped
// or 32-bit little-endian orders are put back into it.
void toNativeOrder(std::vector<uint8_t> &rom)
{
    if (rom.size() < 4)
        return;
    if (rom[0] == 0x37 && rom[1] == 0x80) {
        for (std::size_t i = 0; i + 1 < rom.size(); i += 2)
            std::swap(rom[i], rom[i + 1]);
    } else if (rom[0] == 0x40 && rom[1] == 0x12 && rom[2] == 0x37 && rom[3] == 0x80) {
        for (std::size_t i = 0; i + 3 < rom.size(); i += 4) {
            std::swap(rom[i], rom[i + 3]);
            std::swap(rom[i + 1], rom[i + 2]);
        }
    }
}

// Writes the save beside its final name first, so that a failed write keeps the old file.
bool storeSave(const std::string &path, const std::vector<uint8_t> &bytes)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Returns an error text, empty when the mount point can take the reader.
std::string checkMountPoint(const std::string &mountPoint)
{
    struct stat st {};
    if (::stat(mountPoint.c_str(), &st) != 0)
        return "mount point " + mountPoint + " does not exist";
    if (!S_ISDIR(st.st_mode))
        return "mount point " + mountPoint + " is not a directory";
    char resolved[PATH_MAX];
    if (!::realpath(mountPoint.c_str(), resolved))
        return "mount point " + mountPoint + ": " + std::strerror(errno);
    for (const sim::MountPoint &entry : sim::current_mounts()) {
        if (entry.path == resolved && std::string(resolved) != "/")
            return "mount point " + mountPoint + " is busy: something is mounted there already";
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    std::optional<std::vector<uint8_t>> rom = readWholeFile(options.romPath);
    if (!rom || rom->empty()) {
        complain("cannot read ROM file " + options.romPath
                 + (rom ? ": it is empty" : std::string(": ") + std::strerror(errno)));
        return kExitInput;
    }
    toNativeOrder(*rom);

    std::vector<uint8_t> save(options.saveSize, 0);
    if (!options.savePath.empty()) {
        if (const auto existing = readWholeFile(options.savePath)) {
            if (existing->empty()) {
                complain("save file " + options.savePath + " is empty");
                return kExitInput;
            }
            save = *existing;
        } else if (errno != ENOENT) {
            complain("cannot read save file " + options.savePath + ": " + std::strerror(errno));
            return kExitInput;
        }
    }

    const std::string mountProblem = checkMountPoint(options.mountPoint);
    if (!mountProblem.empty()) {
        complain(mountProblem);
        return kExitInput;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        complain(std::string("no FUSE on this machine: /dev/fuse: ") + std::strerror(errno));
        return kExitFuse;
    }

    sim::ReaderModel reader(std::move(*rom), std::move(save), options.firmware);
    reader.set_faults(options.faults);
    sim::FuseReader fuse(reader, options.label);
    const auto result = fuse.run(options.mountPoint, options.debug, [&options] {
        std::printf("n64-reader-sim: serving %s\n", options.mountPoint.c_str());
        std::fflush(stdout);
    });
    if (result != sim::FuseReader::Result::Finished) {
        complain("cannot mount FUSE filesystem at " + options.mountPoint);
        return kExitFuse;
    }

    // The save memory is the one thing to keep: a late signal must not cut its write short.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    if (!options.savePath.empty() && !storeSave(options.savePath, reader.sram())) {
        complain("cannot write save file " + options.savePath + ": " + std::strerror(errno));
        return kExitInput;
    }
    if (!reader.rejected_blocks().empty())
        complain(std::to_string(reader.rejected_blocks().size()) + " command blocks rejected");
    return 0;
}
