// n64-reader-sim: the virtual reader as a FUSE filesystem, for running the client without the
// hardware. Save memory goes back to --save when it exits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/manual_text.h"
#include "n64_reader_sim_manual.h"
#include "sim/flash_ram_chip.h"
#include "sim/fuse_reader.h"
#include "sim/mount_table.h"
#include "sim/reader_model.h"

namespace {

// Exit codes: 1 usage, 2 bad input (ROM, save, mount point), 3 FUSE unavailable or refused.
constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
constexpr int kExitFuse = 3;

// The manual's synopsis and examples, for -h and after a usage error; --help prints it whole.
std::string briefHelp()
{
    // Cuts the embedded manual down to its synopsis and examples, under the program name shown in
    // the heading.
    return brief_help(kN64ReaderSimManual, "n64-reader-sim");
}

// Everything the command line can set; the defaults here are what a run with only a mount point
// and --rom gets.
struct Options {
    std::string mountPoint;
    std::string romPath;
    std::string savePath;
    // Size of a fresh SRAM image; it is used only when no save file exists yet, since an existing
    // file keeps its own size.
    uint32_t saveSize = 32768;
    // Remembered so that --save-size can be rejected with any save kind but sram, whatever order
    // the options come in.
    bool saveSizeGiven = false;
    sim::SaveKind saveKind = sim::SaveKind::Sram;
    sim::FlashRamOptions flash;
    uint32_t mirror = 0;
    std::string label = "N64READER";
    std::string firmware = sim::kDefaultFirmware;
    sim::ReaderFaults faults;
    bool debug = false;
};

void complain(const std::string &message)
{
    std::fprintf(stderr, "n64-reader-sim: %s\n", message.c_str());
}

// Accepts only a whole, non-negative number. Base 0 lets "0x20" be read as hex and a leading 0 as
// octal.
bool parseUnsigned(const std::string &text, unsigned long long &value)
{
    // strtoull would quietly negate a leading minus sign, so "-1" would become a huge value
    // instead of an error.
    if (text.empty() || text[0] == '-')
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    // errno catches overflow (ERANGE), and *end catches trailing text, so "12k" fails.
    return errno == 0 && *end == '\0';
}

// Reads "offset:length:mask", for example "0x100:16:0x01", which flips bit 0 of the 16 save bytes
// from 0x100.
bool parseCorruption(const std::string &text, sim::SaveCorruption &out)
{
    unsigned long long offset = 0, length = 0, mask = 0;
    const auto first = text.find(':');
    // With no first colon, npos is passed on, the second search also gives npos, and the check
    // below rejects the text.
    const auto second = text.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return false;
    // A zero mask is refused because XOR with 0 would change nothing.
    if (!parseUnsigned(text.substr(0, first), offset)
        || !parseUnsigned(text.substr(first + 1, second - first - 1), length)
        || !parseUnsigned(text.substr(second + 1), mask) || offset > UINT32_MAX
        || length > UINT32_MAX || mask > 0xFF || mask == 0)
        return false;
    out = {uint32_t(offset), uint32_t(length), uint8_t(mask)};
    return true;
}

bool parseStuckLine(const std::string &text, sim::ReaderFaults &faults)
{
    const auto colon = text.find(':');
    unsigned long long line = 0, level = 0;
    if (colon == std::string::npos || !parseUnsigned(text.substr(0, colon), line)
        || !parseUnsigned(text.substr(colon + 1), level) || line > 15 || level > 1)
        return false;
    faults.stuck_data_line = int(line);
    faults.stuck_level = level == 1;
    return true;
}

// Either no chip at all ("none" leaves the bus open, "none-ff" reads all ones) or a chip id in
// hex.
bool parseFlashId(const std::string &text, sim::FlashRamOptions &flash)
{
    using Presence = sim::FlashRamOptions::Presence;
    if (text == "none" || text == "none-ff") {
        flash.presence = text == "none" ? Presence::NoChipOpen : Presence::NoChipFF;
        return true;
    }
    char *end = nullptr;
    errno = 0;
    // Base 16 always, so "0x" is optional and "c2" is taken as hex without one.
    const unsigned long long id = std::strtoull(text.c_str(), &end, 16);
    // The empty check is needed because strtoull on "" stops at once and leaves *end at the
    // terminator.
    if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0' || id > UINT32_MAX)
        return false;
    flash.chip_id = uint32_t(id);
    flash.presence = Presence::Chip;
    return true;
}

bool parseBusyForm(const std::string &text, sim::FlashRamOptions &flash)
{
    using Form = sim::FlashBusyForm;
    const std::pair<const char *, Form> forms[] = {
            {"bit1", Form::StatusBit1}, {"byte2", Form::StatusByte2}, {"no-id", Form::IdMissing}};
    for (const auto &[name, form] : forms) {
        if (text == name) {
            flash.busy_form = form;
            return true;
        }
    }
    return false;
}

// Returns false after printing what is wrong.
bool parseOptions(int argc, char **argv, Options &options)
{
    // Any argument that does not start with "--" is taken as the mount point, so a stray "-x"
    // lands here too.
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
        // These switches take no value. Each uses |=, so giving one twice is harmless.
        if (arg == "--no-marker" || arg == "--fail-commands" || arg == "--debug"
            || arg == "--no-cartridge" || arg == "--hopeless" || arg == "--flash-read-mode") {
            options.flash.starts_in_read_mode |= arg == "--flash-read-mode";
            options.faults.marker_missing |= arg == "--no-marker";
            options.faults.fail_command_writes |= arg == "--fail-commands";
            options.faults.no_cartridge |= arg == "--no-cartridge";
            // --hopeless and --flaky both set flaky_rate, and the later one on the command line
            // wins.
            if (arg == "--hopeless")
                options.faults.flaky_rate = sim::kHopelessFlakyRate;
            options.debug |= arg == "--debug";
            continue;
        }
        if (i + 1 >= argc) {
            complain("option " + arg + " needs a value");
            return false;
        }
        // Moves past the value so that the loop does not read it again as an option.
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
            // Must be 1 to 16 MiB. The value is stored even when it is bad, but ok then ends the
            // parse.
            ok = parseUnsigned(value, number) && number > 0 && number <= 0x1000000;
            options.saveSize = uint32_t(number);
            options.saveSizeGiven = true;
        } else if (arg == "--save-kind") {
            const std::optional<sim::SaveKind> kind = sim::save_kind_from_name(value);
            ok = kind.has_value();
            // value_or keeps the field defined; it is ok that reports the bad name.
            options.saveKind = kind.value_or(sim::SaveKind::Sram);
        } else if (arg == "--flash-id") {
            ok = parseFlashId(value, options.flash);
        } else if (arg == "--flash-busy-polls") {
            ok = parseUnsigned(value, number) && number <= 1000000;
            options.flash.busy_polls = uint32_t(number);
        } else if (arg == "--flash-busy-ms") {
            ok = parseUnsigned(value, number) && number <= 600000;
            options.flash.busy_times = {std::chrono::milliseconds(number)};
        } else if (arg == "--flash-busy-form") {
            ok = parseBusyForm(value, options.flash);
        } else if (arg == "--mirror") {
            // Keeps the mirror no larger than the span from kRomBase to the top of the 32-bit
            // address space.
            ok = parseUnsigned(value, number) && number <= UINT32_MAX - sim::kRomBase + 1ull;
            options.mirror = uint32_t(number);
        } else if (arg == "--flaky") {
            ok = parseUnsigned(value, number) && number > 0 && number <= UINT32_MAX;
            options.faults.flaky_rate = uint32_t(number);
        } else if (arg == "--flaky-seed") {
            ok = parseUnsigned(value, number);
            options.faults.flaky_seed = number;
        } else if (arg == "--no-cartridge-fill") {
            ok = parseUnsigned(value, number) && number <= 0xFF;
            // Giving a fill byte also turns the empty-slot fault on, so --no-cartridge is not
            // needed as well.
            options.faults.no_cartridge = true;
            options.faults.no_cartridge_fill = uint8_t(number);
        } else if (arg == "--stuck-line") {
            ok = parseStuckLine(value, options.faults);
        } else if (arg == "--throttle") {
            char *end = nullptr;
            options.faults.throttle_mbps = std::strtod(value.c_str(), &end);
            // Needs the whole text to be a number and the rate to be positive.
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
    // Checked after the loop so the result does not depend on the order of --save-size and
    // --save-kind.
    if (options.saveSizeGiven && options.saveKind != sim::SaveKind::Sram) {
        complain("--save-size is for --save-kind sram only");
        return false;
    }
    if (options.mountPoint.empty() || options.romPath.empty()) {
        complain(options.mountPoint.empty() ? "no mount point given" : "no --rom given");
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string &path)
{
    // Opening at the end (ate) lets tellg give the size without reading the file first.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    // Files of 2 GiB and more are refused.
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
    // Images shorter than a marker are left as they are. With the 16-bit order, a trailing odd
    // byte is not moved, and with the 32-bit order, a trailing one to three bytes are not moved.
    if (rom.size() < 4)
        return;
    // A 16-bit swapped image starts 37 80 40 12; swapping each pair gives 80 37 12 40.
    if (rom[0] == 0x37 && rom[1] == 0x80) {
        for (std::size_t i = 0; i + 1 < rom.size(); i += 2)
            std::swap(rom[i], rom[i + 1]);
    } else if (rom[0] == 0x40 && rom[1] == 0x12 && rom[2] == 0x37 && rom[3] == 0x80) {
        // A little-endian image starts 40 12 37 80; reversing each 4-byte word gives 80 37 12 40.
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
        // A write cut short by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write would loop forever, so it ends the loop; done then falls short and the
        // store fails.
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // fsync runs before the rename, so the new name never points at data that is not yet on disk.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // On any failure only the temporary file is removed, and the file at path keeps its old
    // contents.
    if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The save image to start with: the save file when it exists (it must fit the save kind),
// else a fresh one. Nothing after printing what is wrong.
std::optional<std::vector<uint8_t>> loadSave(const Options &options)
{
    const uint32_t kindSize = sim::save_kind_size(options.saveKind);
    const bool sram = options.saveKind == sim::SaveKind::Sram;
    // A fresh SRAM reads as zeros, a fresh FlashRAM as erased.
    const uint8_t fresh = options.saveKind == sim::SaveKind::FlashRam ? 0xFF : 0x00;
    // For sram the fresh size is --save-size (default 32768); every other kind uses its fixed
    // size, and None gives an empty image.
    std::vector<uint8_t> save(sram ? options.saveSize : kindSize, fresh);
    // With no --save or with no save chip, the fresh image is used and no file is touched.
    if (options.savePath.empty() || options.saveKind == sim::SaveKind::None)
        return save;
    if (const auto existing = readWholeFile(options.savePath)) {
        if (existing->empty()) {
            complain("save file " + options.savePath + " is empty");
            return std::nullopt;
        }
        // An SRAM file of any non-empty size is taken as is, and its size replaces --save-size.
        if (!sram && existing->size() != kindSize) {
            complain("save file " + options.savePath + " holds " + std::to_string(existing->size())
                     + " bytes; " + sim::save_kind_name(options.saveKind) + " needs "
                     + std::to_string(kindSize));
            return std::nullopt;
        }
        return *existing;
    }
    // Only a file that does not exist falls back to a fresh image; any other read failure stops
    // the run.
    if (errno != ENOENT) {
        complain("cannot read save file " + options.savePath + ": " + std::strerror(errno));
        return std::nullopt;
    }
    return save;
}

// Only FlashRAM gets the command-line chip options; make_save_chip would give it the defaults.
std::unique_ptr<sim::SaveChip> makeSaveChip(const Options &options, std::vector<uint8_t> save)
{
    if (options.saveKind == sim::SaveKind::FlashRam)
        return std::make_unique<sim::FlashRamChip>(std::move(save), options.flash);
    return sim::make_save_chip(options.saveKind, std::move(save));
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
    // The path is resolved so it can be compared with the mount table entries, which are absolute.
    if (!::realpath(mountPoint.c_str(), resolved))
        return "mount point " + mountPoint + ": " + std::strerror(errno);
    for (const sim::MountPoint &entry : sim::current_mounts()) {
        // A mount point that resolves to / is never reported as busy.
        if (entry.path == resolved && std::string(resolved) != "/")
            return "mount point " + mountPoint + " is busy: something is mounted there already";
    }
    return {};
}

} // namespace

// Checks run from the cheapest to the most costly: options, ROM, save, mount point and /dev/fuse.
// Only then is the reader built and served; its save is stored once the filesystem is gone.
int main(int argc, char **argv)
{
    Options options;
    // --help and -h are honoured only as the first argument; anywhere else they fail as unknown or
    // as a mount point.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kN64ReaderSimManual, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "-h") == 0) {
        std::fputs(briefHelp().c_str(), stdout);
        return 0;
    }
    if (!parseOptions(argc, argv, options)) {
        std::fputs(briefHelp().c_str(), stderr);
        return kExitUsage;
    }

    std::optional<std::vector<uint8_t>> rom = readWholeFile(options.romPath);
    if (!rom || rom->empty()) {
        complain("cannot read ROM file " + options.romPath
                 + (rom ? ": it is empty" : std::string(": ") + std::strerror(errno)));
        return kExitInput;
    }
    // Byte order is fixed before the reader gets the ROM, so the bus always sees big-endian data.
    toNativeOrder(*rom);

    std::optional<std::vector<uint8_t>> save = loadSave(options);
    if (!save)
        return kExitInput;

    const std::string mountProblem = checkMountPoint(options.mountPoint);
    if (!mountProblem.empty()) {
        complain(mountProblem);
        return kExitInput;
    }
    // Missing FUSE access is reported with its own exit code, before anything is mounted.
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        complain(std::string("no FUSE on this machine: /dev/fuse: ") + std::strerror(errno));
        return kExitFuse;
    }

    sim::ReaderModel reader(std::move(*rom), makeSaveChip(options, std::move(*save)),
                            options.firmware);
    reader.set_faults(options.faults);
    reader.set_rom_mirror(options.mirror);
    sim::FuseReader fuse(reader, options.label);
    // The serving line is flushed at once so that a caller reading stdout through a pipe sees it
    // without waiting.
    const auto result = fuse.run(options.mountPoint, options.debug, [&options] {
        std::printf("n64-reader-sim: serving %s\n", options.mountPoint.c_str());
        std::fflush(stdout);
    });
    // Any result other than Finished stops the run before the save is written.
    if (result != sim::FuseReader::Result::Finished) {
        complain("cannot mount FUSE filesystem at " + options.mountPoint);
        return kExitFuse;
    }

    // The save memory is the one thing to keep: a late signal must not cut its write short.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    // The save is written only after the filesystem has finished, from reader.sram(), through
    // storeSave's temporary file.
    if (!options.savePath.empty() && options.saveKind != sim::SaveKind::None
        && !storeSave(options.savePath, reader.sram())) {
        complain("cannot write save file " + options.savePath + ": " + std::strerror(errno));
        return kExitInput;
    }
    // Rejected command blocks are reported but do not change the exit status.
    if (!reader.rejected_blocks().empty())
        complain(std::to_string(reader.rejected_blocks().size()) + " command blocks rejected");
    return 0;
}
