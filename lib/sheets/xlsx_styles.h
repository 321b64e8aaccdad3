#pragma once
// The cell formats of an xlsx styles part, reduced to what reading values needs: whether a
// format shows numbers as dates.

#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/limits.h"

namespace sheets {

class ZipArchive;

// One flag per cell format (the `s` index of a cell): true where the number format is a date
// or time format, built-in or given in `numFmts`.
base::Result<std::vector<bool>> read_date_styles(const ZipArchive& archive, std::string_view part,
                                                 const Limits& limits);

}  // namespace sheets
