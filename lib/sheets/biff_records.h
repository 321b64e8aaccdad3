#pragma once
// What libfreexl does not tell about an xls workbook, read from its BIFF records: which cells
// hold booleans and error values (freexl shows both as whole numbers), and how many cells
// each sheet declares (freexl allocates them all when it selects the sheet).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/cell.h"

namespace sheets {

struct BiffSheet {
    std::uint8_t kind = 0;  // 0 for a worksheet, else a chart, macro or module sheet
    std::uint64_t declared_cells = 0;
    // Boolean and error cells (also cached formula results), by (row, column).
    std::map<std::pair<std::uint32_t, std::uint32_t>, Cell> flagged;
};

// The sheets in workbook order, from the workbook stream of the compound file; at most
// `max_cells` flagged cells in a sheet.
base::Result<std::vector<BiffSheet>> read_biff_sheets(std::string_view workbook_stream,
                                                      std::uint64_t max_cells);

// "#DIV/0!" for the error code 0x07, and so on.
std::string biff_error_text(std::uint8_t code);

}  // namespace sheets
