/*
 * Parses spreadsheet cell references into zero-based positions and shortens text to a single line,
 * both working on code points decoded from UTF-8.
 */
#include "kiv-protocol/src/options/text_helpers.h"

#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<CellReference> parse_cell_reference(std::string_view text) {
    std::u32string decoded = text::decode_utf8(text);
    std::u32string_view rest = text::trim_white_space(decoded);
    if (rest.starts_with(U'$')) rest.remove_prefix(1);
    std::size_t letters = 0;
    while (letters < rest.size() && is_ascii_letter(rest[letters])) ++letters;
    if (letters < 1 || letters > 3 || letters == rest.size()) return std::nullopt;
    std::uint32_t column = 0;
    for (std::size_t i = 0; i < letters; ++i) {
        char32_t upper = rest[i] >= 'a' ? rest[i] - ('a' - 'A') : rest[i];
        // Base 26 with A as 1, not 0: `XFD` runs through 24 and 630 to 16384, the last column
        // accepted below.
        column = column * 26 + static_cast<std::uint32_t>(upper - 'A' + 1);
    }
    rest.remove_prefix(letters);
    if (rest.starts_with(U'$')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t row = 0;
    for (char32_t c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        row = row * 10 + (c - '0');
        // Checking after each digit keeps row from wrapping on a long run of digits.
        if (row > UINT32_MAX) return std::nullopt;
    }
    // Row 0 is refused here, so the subtraction below can't wrap; `B7` becomes row 6, column 1.
    if (row < 1 || row > 1'048'576 || column > 16'384) return std::nullopt;
    return CellReference{static_cast<std::uint32_t>(row - 1), column - 1};
}

std::string truncate_line(std::string_view text, std::size_t max_chars) {
    std::u32string collapsed;
    bool pending_space = false;
    for (char32_t c : text::decode_utf8(text)) {
        if (text::is_white_space(c)) {
            // Leading white space is dropped, and trailing white space isn't written because no
            // character follows it.
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space) collapsed += U' ';
        pending_space = false;
        collapsed += c;
    }
    if (collapsed.size() <= max_chars) return text::encode_utf8(collapsed);
    // The ellipsis comes on top of the limit: `a b c` cut to 3 gives `a b…`, four characters.
    collapsed.resize(max_chars);
    collapsed += U'\u2026';
    return text::encode_utf8(collapsed);
}

}  // namespace kiv
