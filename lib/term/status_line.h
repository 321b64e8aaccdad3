#pragma once
// The status line: a label right-aligned in 10 columns, two blanks, and the message, whose
// further lines are indented under the message.

#include <string>
#include <string_view>
#include <vector>

namespace term {

// Lines end at "\n"; a "\r" before it is dropped; a final "\n" starts no line; "" has none.
std::vector<std::string_view> split_lines(std::string_view text);
// Trailing Unicode white space removed.
std::string_view trim_end_space(std::string_view text);

// `label_style` is the escape sequences put before the label when `color` is on.
std::string status_line(std::string_view label_style, std::string_view label, std::string_view message,
                        bool color);

// Each line of the text as two blanks, the line and "\n".
std::string indent_lines(std::string_view text);

}  // namespace term
