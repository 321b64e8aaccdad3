#pragma once
// What the workbook fuzz targets share: small limits, so that the time goes to structure rather
// than size, and a read of every sheet of a workbook that opened.

#include <cstddef>

#include "lib/sheets/workbook.h"

namespace sheets::fuzzing {

inline Limits small_limits() {
    Limits limits;
    limits.max_part_bytes = 1 << 20;
    limits.max_cells = 10'000;
    limits.max_text_bytes = 4096;
    return limits;
}

inline void read_every_sheet(const base::Result<std::unique_ptr<Workbook>>& workbook) {
    if (!workbook) return;
    for (std::size_t i = 0; i < (*workbook)->sheet_names().size() && i < 8; ++i)
        (void)(*workbook)->read_range(i);
}

}  // namespace sheets::fuzzing
