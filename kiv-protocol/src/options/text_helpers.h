#pragma once
// Spreadsheet cell references and one-line message excerpts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// Zero-based: A1 is row 0, column 0.
struct CellReference {
    std::uint32_t row = 0;
    std::uint32_t column = 0;

    bool operator==(const CellReference&) const = default;
};

// A1 notation with optional `$` markers, rows 1 to 1048576 and columns A to XFD; nothing for
// any other text.
std::optional<CellReference> parse_cell_reference(std::string_view text);

// The text on one line (white space collapsed to single spaces), cut to at most `max_chars`
// characters plus "…" when it is longer.
std::string truncate_line(std::string_view text, std::size_t max_chars);

}  // namespace kiv
