/*
 * Pulls sections out of a manual page rendered as text. manual_section scans line by line for a
 * line exactly equal to the heading. It extends the section to the next line starting at column 0
 * with a non-space character, then trims the trailing empty lines down to one newline. brief_help
 * joins the SYNOPSIS and EXAMPLES sections with an empty line and adds a pointer to the whole
 * manual.
 */
#include "doc/manual_text.h"

namespace {

bool isHeadingAt(std::string_view page, std::size_t at)
{
    // Empty lines and indented lines do not end a section; a position past the end counts as no
    // heading.
    return at < page.size() && page[at] != ' ' && page[at] != '\n';
}

} // namespace

std::string manual_section(std::string_view page, std::string_view heading)
{
    std::size_t begin = 0;
    while (begin < page.size()) {
        const std::size_t end = page.find('\n', begin);
        const std::string_view line = page.substr(begin, end == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : end - begin);
        if (line == heading)
            break;
        // On a last line without a newline, begin jumps to the end so that the loop stops.
        begin = end == std::string_view::npos ? page.size() : end + 1;
    }
    if (begin >= page.size())
        return {};
    // Up to the next heading, without the empty lines before it.
    std::size_t next = page.find('\n', begin);
    // Example: for "SYNOPSIS\n  y\n\nEXAMPLES\n", next skips the newlines followed by ' ' and by
    // '\n' and stops before 'E'. The substring is then "SYNOPSIS\n  y\n\n", which the trimming
    // below reduces to "SYNOPSIS\n  y\n".
    while (next != std::string_view::npos && !isHeadingAt(page, next + 1))
        next = page.find('\n', next + 1);
    std::string section(page.substr(begin, next == std::string_view::npos ? std::string_view::npos
                                                                          : next + 1 - begin));
    while (section.size() > 1 && section[section.size() - 2] == '\n')
        section.pop_back();
    return section;
}

std::string brief_help(std::string_view page, std::string_view program)
{
    std::string text = manual_section(page, "SYNOPSIS");
    const std::string examples = manual_section(page, "EXAMPLES");
    if (!examples.empty())
        text += '\n' + examples;
    text += "\nSee 'man ";
    text += program;
    text += "' or '";
    text += program;
    text += " --help' for the whole manual.\n";
    return text;
}
