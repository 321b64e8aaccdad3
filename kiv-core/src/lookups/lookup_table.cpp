/*
 * Bounds a lookup's size by dividing the limit by the columns, since rows times columns could
 * overflow.
 */
#include "kiv-core/src/lookups/lookup_table.h"

namespace kiv {

base::Result<void> check_cell_count(std::size_t rows, std::size_t columns, const LookupLimits& limits) {
    if (columns != 0 && rows > limits.max_cells / columns)
        return base::fail("the lookup has more than " + std::to_string(limits.max_cells) + " cells");
    return {};
}

}  // namespace kiv
