#pragma once
// Cell references of worksheet XML ("B7"): the column letters and the row number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace sheets {

inline constexpr std::uint32_t max_rows = 1'048'576;
inline constexpr std::uint32_t max_columns = 16'384;  // A to XFD

struct CellPosition {
    std::uint32_t row = 0;  // 0-based
    std::uint32_t column = 0;

    bool operator==(const CellPosition&) const = default;
};

// Nothing for any text that is not letters then digits within the sheet's bounds.
std::optional<CellPosition> parse_cell_position(std::string_view text);

// The row number alone, as `<row r="7">` gives it: 1-based in the text, 0-based here.
std::optional<std::uint32_t> parse_row_number(std::string_view text);

// "B7" from row 6, column 1.
std::string cell_position_text(CellPosition position);

}  // namespace sheets
