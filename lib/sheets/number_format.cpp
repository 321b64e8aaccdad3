/*
 * Decides whether a number is shown as a date or time, either from a built-in id or by one pass
 * over a format code that skips literal parts and stops at the first date field.
 */
#include "lib/sheets/number_format.h"

namespace sheets {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_date_letter(char c) {
    c = lower(c);
    return c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's';
}

// [h], [hh], [mm], [ss]: the elapsed-time fields of durations.
bool is_elapsed_field(std::string_view inside) {
    // The field must be one letter repeated, so [hh] passes and [Red] doesn't.
    if (inside.empty()) return false;
    const char first = lower(inside[0]);
    if (first != 'h' && first != 'm' && first != 's') return false;
    for (char c : inside) {
        if (lower(c) != first) return false;
    }
    return true;
}

}  // namespace

bool is_builtin_date_format(std::uint32_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            // A date letter before the unclosed quote would already have returned true.
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            // At the end of the code this moves i past the size, which just ends the loop.
            ++i;  // the next character is shown (or padded) as it is
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            if (is_elapsed_field(code.substr(i + 1, close - i - 1))) return true;
            // Skipping to the bracket keeps the d of [Red] from counting.
            i = close;
        } else if (is_date_letter(c)) {
            return true;
        }
    }
    return false;
}

}  // namespace sheets
