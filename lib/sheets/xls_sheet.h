#pragma once
// One sheet substream of an xls workbook stream into its used range.

#include <string_view>

#include "lib/base/result.h"
#include "lib/sheets/cell.h"
#include "lib/sheets/limits.h"
#include "lib/sheets/xls_globals.h"

namespace sheets {

base::Result<Range> read_xls_sheet(std::string_view stream, const XlsSheetEntry& sheet,
                                   const XlsGlobals& globals, const Limits& limits);

}  // namespace sheets
