#pragma once
// Bounds on everything a workbook makes the reader grow, so that a hostile file costs a clear
// error rather than memory or time.

#include <cstdint>
#include <expected>

#include "lib/base/result.h"

namespace sheets {

struct Limits {
    std::uint64_t max_file_bytes = 256ull << 20;  // the workbook file (xls is read whole)
    std::uint64_t max_part_bytes = 256ull << 20;  // one xlsx part once inflated
    std::uint64_t max_cells = 5'000'000;          // non-empty cells of one sheet; shared strings
    std::uint64_t max_text_bytes = 16ull << 20;   // one text: a cell, a shared string, a name
    std::uint32_t max_xml_depth = 64;             // nesting of XML elements
};

// The failures of the bounds, worded alike for both formats.
std::unexpected<base::Error> text_too_long(const Limits& limits);
std::unexpected<base::Error> too_many_cells(const Limits& limits);
std::unexpected<base::Error> too_many_shared_strings(const Limits& limits);

}  // namespace sheets
