#pragma once
// The cells of a worksheet as a workbook stores them, and the used range of one sheet.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace sheets {

struct Empty {
    bool operator==(const Empty&) const = default;
};

// A number shown with a date or time format, as days since 1970-01-01 and the milliseconds
// into that day.
struct DateTime {
    std::int64_t days = 0;
    std::uint32_t millisecond = 0;

    bool operator==(const DateTime&) const = default;
};

// A date, time or duration stored as ISO 8601 text (xlsx cells of type `d`).
struct IsoText {
    std::string text;

    bool operator==(const IsoText&) const = default;
};

// An error value such as "#DIV/0!" or "#N/A".
struct ErrorValue {
    std::string text;

    bool operator==(const ErrorValue&) const = default;
};

// Text, whole number, floating-point number, boolean, date-time, ISO text or error. Whole
// numbers come only from formats that store them as such (xls); xlsx numbers are floats.
using Cell = std::variant<Empty, std::string, std::int64_t, double, bool, DateTime, IsoText, ErrorValue>;

struct PlacedCell {
    std::uint32_t row = 0;  // 0-based: row 1 of the sheet is 0
    std::uint32_t column = 0;
    Cell value;
};

// The used range: the smallest rectangle that holds every non-empty cell. Only those cells
// are kept, ordered by row and then by column.
struct Range {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;
    std::vector<PlacedCell> cells;

    bool empty() const { return cells.empty(); }
};

// Puts the cells in row and column order, keeps the last of cells given twice at one place,
// and sets the bounds from the cells.
void settle_range(Range& range);

// For tools and tests: `text "Berlin"`, `number 2.5`, `whole 3`, `boolean true`,
// `date 19753+37800000ms`, `iso "2024-01-31"`, `error #N/A`, `empty`.
std::string describe(const Cell& cell);
// One line per cell: "B2 number 2.5", after a first line "range A1:G6" (or "range empty").
std::string describe(const Range& range);

}  // namespace sheets
