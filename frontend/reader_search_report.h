#pragma once

#include <QStringList>

// Where a front end lets the user choose the reader's folder.
enum class ReaderFolderHint {
    Window,   // its own menu: File > Choose reader folder...
    Tool,     // the window, whose choice the tool reads too
};

// What to tell the user when no reader was found: the volumes the last search looked at
// (last_search_candidates(), the chosen reader folder marked as such) and how to name a reader
// the search does not find by itself: the chosen folder, or N64_READER_VOLUMES, which is
// searched before it. For after a failed search, on the thread that searched or once it has
// ended.
QStringList no_reader_lines(ReaderFolderHint hint = ReaderFolderHint::Window);
