#pragma once

#include <optional>
#include <string>

// What n64-client prints instead of opening its window: its manual for --help or -h, its
// version for --version. Nothing for any other arguments, the toolkit's options among them,
// which leave the window as it is. Arguments after "--" are not looked at.
std::optional<std::string> client_command_line_answer(int argc, const char *const argv[]);
