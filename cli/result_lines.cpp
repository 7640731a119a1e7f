#include "cli/result_lines.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The beginnings of the result lines, as the engine writes them (before translation) with the
// context they are translated in.
struct ResultStart {
    const char *context;
    const char *text;
};

constexpr ResultStart kResultStarts[] = {
    {"DumpVerification", "CRC32: "},
    {"DumpVerification", "Header checksum: "},
    {"DumpVerification", "Verified: "},
    {"DumpVerification", "Warning: the dump differs"},
    {"DumpVerification", "Warning: the dump starts with"},
    {"DumpVerification", "This cartridge has no known good dump"},
    {"FamicomThread", "Stable over two reads"},
    {"FamicomThread", "Dump verified against the cartridge table"},
    {"FamicomThread", "Dump complete but not verified"},
    {"FamicomThread", "Verify OK."},
    {"MainTab", ">Success!"},
};

} // namespace

bool is_result_line(const QString &line)
{
    for (const ResultStart &start : kResultStarts) {
        if (line.startsWith(QLatin1String(start.text))
            || line.startsWith(QCoreApplication::translate(start.context, start.text)))
            return true;
    }
    return false;
}
