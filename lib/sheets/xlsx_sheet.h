#pragma once
// One worksheet part of an xlsx workbook into its used range.

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/cell.h"
#include "lib/sheets/date_serial.h"
#include "lib/sheets/limits.h"

namespace sheets {

class ZipArchive;

// What the cells of a sheet refer to in the rest of the workbook.
struct SheetContext {
    const std::vector<std::string>* shared_strings = nullptr;
    const std::vector<bool>* date_styles = nullptr;
    DateSystem date_system = DateSystem::from_1900;
};

base::Result<Range> read_sheet_part(const ZipArchive& archive, std::string_view part,
                                    const SheetContext& context, const Limits& limits);

}  // namespace sheets
