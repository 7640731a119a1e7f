#pragma once

#include <QString>
#include <functional>

#include "engine/line_kind.h"

// Where a front end shows the messages of the shared code: one call of `line` per message (a
// message may hold "\r\n"), with its kind, and `separator` where a report or an operation ends
// a section (the window draws a rule there, the tool an empty line).
struct MessageSink {
    std::function<void(LineKind kind, const QString &text)> line;
    std::function<void()> separator;
};
