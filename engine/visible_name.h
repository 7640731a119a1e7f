#pragma once

#include <QString>

// A file or folder name (or a whole path) as messages show it: every control character turned
// into a visible escape, so that a name cannot break a message into lines, hide part of itself
// or steer a terminal. Line feed, carriage return and tab become \n, \r and \t; any other C0
// control, DEL and the C1 controls become \xHH (ESC is \x1B). Everything else stays as it is.
// Both the window and the tool show names only through it.
QString visible_name(const QString &name);
