// Build-time generator of the cartridge table.
//
//   cartdb_gen <n64-cartridges.tsv> <output.cpp>
//
// Reads the tab-separated data file (one header line, then one row per cartridge) and writes a
// C++ source that defines CartridgeDatabase::rows() and rowCount() over a constant array. Every
// field is checked; a malformed row stops the build with "file:line: what is wrong" and no
// output file is written.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kColumns = {
    "romSize", "headerCrc1", "headerCrc2", "extraCheck", "gameCode", "title", "saveType",
    "saveSize", "note", "year", "publisher", "altName", "serial", "sha1", "noIntroName",
};

enum Column {
    RomSize, HeaderCrc1, HeaderCrc2, ExtraCheck, GameCode, Title, SaveType, SaveSize, Note, Year,
    Publisher, AltName, Serial, Sha1, NoIntroName,
};

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isHex(const std::string &text, std::size_t digits)
{
    if (text.size() != digits)
        return false;
    for (const char c : text) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

bool isValidUtf8(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        std::size_t extra = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// A C++ string literal holding exactly the bytes of `text`. Bytes outside printable ASCII are
// written as three-digit octal escapes, which cannot run into the character that follows.
std::string literal(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

std::string hexLiteral(uint32_t value)
{
    char text[12];
    std::snprintf(text, sizeof text, "0x%08Xu", value);
    return text;
}

// Checks and converts the fields of one row, keeping the first problem it finds.
class RowChecker {
public:
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

    void fail(const std::string &message)
    {
        if (ok())
            error_ = message;
    }

    uint32_t hex32(const std::string &text, const char *column)
    {
        if (!isHex(text, 8)) {
            fail(std::string(column) + " must be 8 hex digits, got \"" + text + "\"");
            return 0;
        }
        return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    }

    // A non-negative decimal that fits in int32.
    int32_t decimal(const std::string &text, const char *column)
    {
        const bool digitsOnly = !text.empty() && text.size() <= 10
            && text.find_first_not_of("0123456789") == std::string::npos;
        const long long value = digitsOnly ? std::strtoll(text.c_str(), nullptr, 10) : -1;
        if (value < 0 || value > INT32_MAX) {
            fail(std::string(column) + " must be a decimal number, got \"" + text + "\"");
            return 0;
        }
        return static_cast<int32_t>(value);
    }

    // Four printable ASCII characters, the first in the most significant byte; empty means 0.
    uint32_t gameCode(const std::string &text)
    {
        uint32_t code = 0;
        for (const char c : text) {
            if (text.size() != 4 || c < 0x20 || c > 0x7E) {
                fail("gameCode must be 4 ASCII characters, got \"" + text + "\"");
                return 0;
            }
            code = (code << 8) | static_cast<uint8_t>(c);
        }
        return code;
    }

    // A C++ string literal holding exactly the bytes of `text`, which must be UTF-8.
    std::string text(const std::string &value, const char *column)
    {
        if (!isValidUtf8(value))
            fail(std::string(column) + " is not valid UTF-8");
        return literal(value);
    }

private:
    std::string error_;
};

std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// One row of the generated array, or an empty string with `error` set.
std::string rowSource(const std::vector<std::string> &f, std::string &error)
{
    if (f.size() != kColumns.size()) {
        error = "expected " + std::to_string(kColumns.size()) + " tab-separated columns, found "
            + std::to_string(f.size());
        return {};
    }
    RowChecker check;
    const int32_t romSize = check.decimal(f[RomSize], "romSize");
    if (check.ok() && romSize == 0)
        check.fail("romSize must not be 0");
    const uint32_t crc1 = check.hex32(f[HeaderCrc1], "headerCrc1");
    const uint32_t crc2 = check.hex32(f[HeaderCrc2], "headerCrc2");
    const uint32_t extra = check.hex32(f[ExtraCheck], "extraCheck");
    const uint32_t gameCode = check.gameCode(f[GameCode]);
    if (f[Title].empty())
        check.fail("title is empty");
    const int32_t saveType = check.decimal(f[SaveType], "saveType");
    if (saveType > 2)
        check.fail("saveType must be 0, 1 or 2, got " + f[SaveType]);
    const int32_t saveSize = check.decimal(f[SaveSize], "saveSize");
    if (!isHex(f[Sha1], 40))
        check.fail("sha1 must be 40 hex digits, got \"" + f[Sha1] + "\"");

    std::ostringstream row;
    row << "    {" << romSize << ", " << hexLiteral(crc1) << ", " << hexLiteral(crc2) << ", "
        << hexLiteral(extra) << ", " << hexLiteral(gameCode) << ",\n     "
        << check.text(f[Title], "title") << ", " << saveType << ", " << saveSize << ", "
        << check.text(f[Note], "note") << ", " << check.text(f[Year], "year") << ", "
        << check.text(f[Publisher], "publisher") << ", " << check.text(f[AltName], "altName")
        << ", " << check.text(f[Serial], "serial") << ", " << literal(f[Sha1]) << ",\n     "
        << check.text(f[NoIntroName], "noIntroName") << "},\n";
    if (!check.ok()) {
        error = check.error();
        return {};
    }
    return row.str();
}

// The whole generated source, or an empty string with `error` set ("file:line: problem").
std::string tableSource(std::istream &in, const std::string &inputName, std::string &error)
{
    std::string body;
    std::size_t rowCount = 0;
    std::string line;
    for (std::size_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
        const std::string where = inputName + ":" + std::to_string(lineNumber) + ": ";
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (lineNumber == 1) {
            if (splitTabs(line) != kColumns) {
                error = where + "the header line does not name the expected columns";
                return {};
            }
            continue;
        }
        if (line.empty()) {
            error = where + "empty line";
            return {};
        }
        std::string rowError;
        const std::string row = rowSource(splitTabs(line), rowError);
        if (!rowError.empty()) {
            error = where + rowError;
            return {};
        }
        body += row;
        ++rowCount;
    }
    if (rowCount == 0) {
        error = inputName + ": no rows";
        return {};
    }

    const std::string fileName = inputName.substr(inputName.find_last_of('/') + 1);
    return "// Generated by cartdb_gen from " + fileName + ". Do not edit.\n"
           "#include \"cartridge/cartridge_database.h\"\n\n"
           "namespace {\n\n"
           "const CartridgeRecord kRows[] = {\n"
        + body
        + "};\n\n"
          "} // namespace\n\n"
          "namespace CartridgeDatabase {\n\n"
          "const CartridgeRecord *rows() { return kRows; }\n"
          "std::size_t rowCount() { return sizeof kRows / sizeof kRows[0]; }\n\n"
          "} // namespace CartridgeDatabase\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: cartdb_gen <cartridges.tsv> <output.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::string error;
    const std::string source = tableSource(in, argv[1], error);
    if (!error.empty()) {
        std::cerr << "cartdb_gen: error: " << error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot write\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
