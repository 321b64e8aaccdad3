#pragma once
// The status line: a label right-aligned in 10 columns, two blanks, and the message, whose
// further lines are indented under the message.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// Lines end at "\n"; a "\r" before it is dropped; a final "\n" starts no line; "" has none.
std::vector<std::string_view> split_lines(std::string_view text);
// The same lines handed to `visit` one at a time, without a list of them (a text may be a SQL
// statement of millions of lines).
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        visit(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}
// Trailing Unicode white space removed.
std::string_view trim_end_space(std::string_view text);

// `label_style` is the escape sequences put before the label when `color` is on.
std::string status_line(std::string_view label_style, std::string_view label, std::string_view message,
                        bool color);

// Each line of the text as two blanks, the line and "\n".
std::string indent_lines(std::string_view text);

}  // namespace term
