#pragma once

#include <QString>
#include <QStringList>

// The name among `names` that `typed` most likely misspells: the one the fewest single-letter
// insertions, deletions, replacements or swaps of neighbours away, when that is at most a third
// of its length (at least one). Empty when none is that close, or two are equally close.
QString nearest_name(const QString &typed, const QStringList &names);
