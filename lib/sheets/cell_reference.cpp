#include "lib/sheets/cell_reference.h"

#include <string>

namespace sheets {

std::optional<std::uint32_t> parse_row_number(std::string_view text) {
    if (text.empty() || text.size() > 7 || text[0] == '0') return std::nullopt;
    std::uint32_t row = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        row = row * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (row > max_rows) return std::nullopt;
    return row - 1;
}

std::optional<CellPosition> parse_cell_position(std::string_view text) {
    std::size_t letters = 0;
    std::uint32_t column = 0;
    while (letters < text.size() && letters < 3 && text[letters] >= 'A' && text[letters] <= 'Z') {
        column = column * 26 + static_cast<std::uint32_t>(text[letters] - 'A' + 1);
        ++letters;
    }
    if (letters == 0 || column > max_columns) return std::nullopt;
    const auto row = parse_row_number(text.substr(letters));
    if (!row) return std::nullopt;
    return CellPosition{*row, column - 1};
}

std::string cell_position_text(CellPosition position) {
    std::string letters;
    for (std::uint32_t n = position.column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters + std::to_string(position.row + 1);
}

}  // namespace sheets
