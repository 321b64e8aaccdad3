#pragma once
// The workbook globals of an xls workbook stream: its sheets, shared strings, date system and
// which cell formats show numbers as dates.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/sheets/date_serial.h"
#include "lib/sheets/limits.h"

namespace sheets {

struct XlsSheetEntry {
    std::string name;
    std::uint32_t offset = 0;  // of the sheet's BOF record in the stream
};

struct XlsGlobals {
    std::vector<XlsSheetEntry> sheets;  // in workbook order
    std::vector<std::string> shared_strings;
    std::vector<bool> date_formats;  // one flag per cell format (XF record), in their order
    DateSystem date_system = DateSystem::from_1900;
};

base::Result<XlsGlobals> read_xls_globals(std::string_view stream, const Limits& limits);

}  // namespace sheets
