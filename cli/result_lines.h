#pragma once

#include <QString>

// The lines of an operation that are its results, printed on standard output: the checks of a
// dump (hashes, header checksum, the comparison with the known good dumps), "Verify OK." of a
// save write, and ">Success!". Every other line an operation logs is a message about its
// progress, or an error. The rule lives here and nowhere else.
bool is_result_line(const QString &line);
