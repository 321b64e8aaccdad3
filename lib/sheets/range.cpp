/*
 * Puts the cells of a range in row order with one cell for each place, then takes the used
 * rectangle from them. Sorting has to come first, because duplicates are found only between
 * neighbours and the row bounds are read from the first and last cell.
 */
#include <algorithm>

#include "lib/sheets/cell.h"

namespace sheets {
namespace {

bool before(const PlacedCell& a, const PlacedCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

}  // namespace

void settle_range(Range& range) {
    auto& cells = range.cells;
    // The sort must be stable, or cells at one place could lose the order they were given in.
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    // Of cells at one place, the last one given stands.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].column == cells[i].column) {
            cells[kept - 1] = std::move(cells[i]);
        } else {
            // The check keeps a cell from being moved onto itself, which could lose its text.
            if (kept != i) cells[kept] = std::move(cells[i]);
            ++kept;
        }
    }
    cells.resize(kept);
    if (cells.empty()) {
        range.first_row = range.first_column = range.last_row = range.last_column = 0;
        return;
    }
    range.first_row = cells.front().row;
    range.last_row = cells.back().row;
    range.first_column = range.last_column = cells.front().column;
    for (const auto& cell : cells) {
        range.first_column = std::min(range.first_column, cell.column);
        range.last_column = std::max(range.last_column, cell.column);
    }
}

}  // namespace sheets
