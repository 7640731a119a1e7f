#pragma once

#include <string>
#include <string_view>

// Reading a manual page rendered as plain text (doc/build_manual.cmake): section headings start
// at the beginning of a line, everything else is indented.

// The section under `heading` ("SYNOPSIS"), its heading line included; empty when the page
// has none.
std::string manual_section(std::string_view page, std::string_view heading);

// The short help of `program` (-h): the page's SYNOPSIS and EXAMPLES, and where the rest is.
std::string brief_help(std::string_view page, std::string_view program);
