/*
 * Picks the name a typed word most likely misspells, ignoring case, by scoring each candidate with
 * an edit distance and keeping it only within a length-based threshold.
 */
#include "cli/nearest_name.h"

#include <algorithm>
#include <vector>

namespace {

// Damerau-Levenshtein distance, optimal string alignment variant: a swap of two neighbouring
// letters counts once.
int editDistance(const QString &a, const QString &b)
{
    const int rows = a.size() + 1;
    const int columns = b.size() + 1;
    // The table has (a.size()+1) × (b.size()+1) cells in row order; at(i, j) is the distance
    // between the first i letters of a and the first j of b.
    std::vector<int> d(static_cast<std::size_t>(rows * columns));
    const auto at = [columns, &d](int i, int j) -> int & {
        return d[static_cast<std::size_t>(i * columns + j)];
    };
    for (int i = 0; i < rows; ++i)
        at(i, 0) = i;
    for (int j = 0; j < columns; ++j)
        at(0, j) = j;
    for (int i = 1; i < rows; ++i) {
        for (int j = 1; j < columns; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // A swap of neighbours costs one: "ab" against "ba" gives 1 here instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(rows - 1, columns - 1);
}

} // namespace

QString nearest_name(const QString &typed, const QStringList &names)
{
    QString best;
    int bestDistance = 0;
    bool tie = false;
    for (const QString &name : names) {
        // Only the comparison is lowercased; the name is returned as it appears in `names`.
        const int distance = editDistance(typed.toLower(), name.toLower());
        // The allowed distance is a third of the candidate's length, at least one: "dump" (4
        // letters) allows 1, "readsave" (8) allows 2.
        if (distance > std::max(1, int(name.size()) / 3))
            continue;
        if (best.isEmpty() || distance < bestDistance) {
            best = name;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    return tie ? QString() : best;
}
