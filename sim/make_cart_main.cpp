// n64-make-cart: writes a test cartridge image (.z64, big-endian) with a valid header.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "doc/manual_text.h"
#include "n64_make_cart_manual.h"
#include "sim/test_cart.h"

namespace {

// The manual's synopsis and examples, for -h and after a usage error; --help prints it whole.
std::string briefHelp()
{
    // Derived from the manual text, so -h and usage errors stay in step with --help.
    return brief_help(kN64MakeCartManual, "n64-make-cart");
}

bool parseNumber(const std::string &text, unsigned long long &value, int base = 0)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 accepts 0x hex and leading-zero octal; errno catches overflow.
    value = std::strtoull(text.c_str(), &end, base);
    // The whole text must be consumed, and a leading minus is refused because strtoull would wrap
    // it to a huge value.
    return errno == 0 && end && *end == '\0' && text[0] != '-';
}

bool parseSize(std::string text, uint32_t &size)
{
    unsigned long long multiplier = 1;
    // Suffixes are binary: "4K" is 4096 and "8M" is 8388608, both checked against the below-2 GiB
    // limit after multiplying.
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
        multiplier = 1024;
    else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
        multiplier = 1024 * 1024;
    if (multiplier != 1)
        text.pop_back();
    unsigned long long value = 0;
    if (!parseNumber(text, value) || value == 0 || value * multiplier > 0x7FFFFFFFull)
        return false;
    size = static_cast<uint32_t>(value * multiplier);
    return true;
}

bool parseHex32(const std::string &text, std::optional<uint32_t> &out)
{
    unsigned long long value = 0;
    // Base 16 takes the digits with or without a 0x prefix, e.g. "1234ABCD".
    if (!parseNumber(text, value, 16) || value > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "n64-make-cart: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    sim::CartSpec cartSpec;
    cartSpec.size = 8u << 20;
    std::string output;
    // Kept apart from the game code and applied after parsing, so --region sets the fourth
    // character whatever the order of the options.
    std::optional<char> region;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help is printed and the program exits at that point; options after it are not checked.
        if (arg == "--help" || arg == "-h") {
            std::fputs(arg == "--help" ? kN64MakeCartManual : briefHelp().c_str(), stdout);
            return 0;
        }
        // Any argument not starting with "--", including a single-dash one, is taken as the output
        // file.
        if (arg.rfind("--", 0) != 0) {
            if (!output.empty())
                return fail("more than one output file given\n" + briefHelp());
            output = arg;
            continue;
        }
        // Every option takes exactly one value, the next argument.
        if (i + 1 >= argc)
            return fail("option " + arg + " needs a value");
        const std::string value = argv[++i];
        unsigned long long number = 0;
        if (arg == "--size") {
            // The size must reach kBootCodeEnd as well as parse.
            if (!parseSize(value, cartSpec.size) || cartSpec.size < sim::kBootCodeEnd)
                return fail("bad size: " + value + " (at least 4096 bytes, below 2 GiB)");
        } else if (arg == "--title") {
            if (value.size() > 20)
                return fail("title longer than 20 characters: " + value);
            cartSpec.title = value;
        } else if (arg == "--game-code") {
            if (value.size() != 4)
                return fail("game code must be four characters: " + value);
            cartSpec.game_code = value;
        } else if (arg == "--region") {
            if (value.size() != 1)
                return fail("region must be one character: " + value);
            region = value[0];
        } else if (arg == "--version") {
            if (!parseNumber(value, number) || number > 255)
                return fail("bad version: " + value);
            cartSpec.version = static_cast<uint8_t>(number);
        } else if (arg == "--cic") {
            // The CIC is read in decimal only, so "0x1A" is refused.
            if (!parseNumber(value, number, 10) || !sim::is_known_cic(int(number)))
                return fail("unknown CIC: " + value);
            cartSpec.cic = int(number);
        } else if (arg == "--crc1") {
            if (!parseHex32(value, cartSpec.crc1))
                return fail("bad check value: " + value);
        } else if (arg == "--crc2") {
            if (!parseHex32(value, cartSpec.crc2))
                return fail("bad check value: " + value);
        } else if (arg == "--seed") {
            if (!parseNumber(value, number) || number > 0xFFFFFFFFull)
                return fail("bad seed: " + value);
            cartSpec.seed = static_cast<uint32_t>(number);
        } else {
            return fail("unknown option " + arg + "\n" + briefHelp());
        }
    }
    if (output.empty())
        return fail("no output file given\n" + briefHelp());
    if (region)
        cartSpec.game_code[3] = *region;

    const std::vector<uint8_t> image = sim::make_cart(cartSpec);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    out.close();
    // Closing first lets a failed write or flush show in the stream state.
    if (!out)
        return fail("cannot write " + output + ": " + std::strerror(errno));

    // Reads the header's big-endian words, so the check values printed are those actually in the
    // image, whether given by --crc1 and --crc2 or not.
    auto be32 = [&image](std::size_t at) {
        return uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16
                | uint32_t(image[at + 2]) << 8 | image[at + 3];
    };
    std::printf("%s: %zu bytes, CIC %d, check values %08X %08X, game code %s\n",
                output.c_str(), image.size(), cartSpec.cic, be32(0x10), be32(0x14),
                cartSpec.game_code.c_str());
    return 0;
}
