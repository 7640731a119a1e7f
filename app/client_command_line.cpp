/*
 * Scans the arguments before any "--" in order and answers the first of --help, -h or --version it
 * meets; when none of them appears, the result is empty.
 */
#include "app/client_command_line.h"

#include <cstring>

#include "n64_client_manual.h"

std::optional<std::string> client_command_line_answer(int argc, const char *const argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return std::string(kN64ClientManual);
        if (std::strcmp(argv[i], "--version") == 0)
            return std::string("n64-client (N64 Reader) " N64_READER_VERSION "\n");
    }
    return std::nullopt;
}
