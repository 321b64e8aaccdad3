/*
 * Lays out rows of cells as aligned lines of text. It takes two passes, since the first line can't
 * be padded before the cells of all rows have been measured; masking comes last, over the finished
 * text.
 */
#include "kiv-core/src/listing/text_table.h"

#include <algorithm>

#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {
namespace {

// Unicode scalar values, counted by their lead bytes.
std::size_t character_count(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted, so the two bytes C3 A9
    // of `é` count as one.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<std::size_t> column_widths(const std::vector<TextRow>& rows) {
    std::vector<std::size_t> widths;
    for (const TextRow& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], std::min(character_count(row[i]), text_table_max_width));
    }
    return widths;
}

void append_line(std::string& text, const TextRow& row, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line.append("  ");
        line.append(row[i]);
        const std::size_t count = character_count(row[i]);
        // A cell may be wider than the capped column width; without this test the unsigned
        // subtraction would wrap to a huge padding.
        if (count < widths[i]) line.append(widths[i] - count, ' ');
    }
    // For a row of blanks only, find_last_not_of finds nothing and the line becomes empty, but it
    // still gets its line feed.
    const std::size_t end = line.find_last_not_of(" \t\n\r\f\v");
    line.resize(end == std::string::npos ? 0 : end + 1);
    text.append(line).push_back('\n');
}

}  // namespace

std::string render_text_table(const std::vector<TextRow>& rows) {
    const std::vector<std::size_t> widths = column_widths(rows);
    std::string text;
    for (const TextRow& row : rows) append_line(text, row, widths);
    return mask_text(text).str();
}

}  // namespace kiv
