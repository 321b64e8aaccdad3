#pragma once
// The shared string table of an xlsx workbook.

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/limits.h"

namespace sheets {

class ZipArchive;

// Each string item as its plain text: the runs of rich text joined, phonetic guides left out.
// At most `max_cells` items.
base::Result<std::vector<std::string>> read_shared_strings(const ZipArchive& archive, std::string_view part,
                                                           const Limits& limits);

}  // namespace sheets
