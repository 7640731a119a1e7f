#pragma once

#include <QStringList>

// What to tell the user when no reader was found: the volumes the last search looked at
// (last_search_candidates()) and how to name a reader the search does not find by itself
// (N64_READER_VOLUMES). For after a failed search, on the thread that searched or once it has
// ended; the window shows the same lines as the tool.
QStringList no_reader_lines();
