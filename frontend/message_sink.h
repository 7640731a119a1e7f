#pragma once

#include <QString>
#include <functional>

// Where a front end shows the messages of the shared code: one call of `line` per message (a
// message may hold "\r\n"), and `separator` where a report or an operation ends a section (the
// window draws a rule there, the tool an empty line).
struct MessageSink {
    std::function<void(const QString &)> line;
    std::function<void()> separator;
};
