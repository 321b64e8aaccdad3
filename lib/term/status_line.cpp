/*
 * Lays out labelled messages and indented text for the terminal. Lines are cut as views into the
 * caller's text, so that text must outlive them; only the finished strings own their characters.
 */
#include "lib/term/status_line.h"

#include "lib/term/style.h"

namespace term {
namespace {

// The length of the Unicode white space that ends the text, 0 when none.
std::size_t trailing_space_length(std::string_view text) {
    // Compared as whole byte sequences at the end of the text, so the length returned removes a
    // complete character.
    static constexpr std::string_view multi_byte[] = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    if (text.empty()) return 0;
    const char last = text.back();
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    if (last == ' ' || (last >= '\t' && last <= '\r')) return 1;
    for (std::string_view space : multi_byte)
        if (text.ends_with(space)) return space.size();
    return 0;
}

bool only_space(std::string_view text) {
    while (std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
    return text.empty();
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

std::string_view trim_end_space(std::string_view text) {
    while (std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
    return text;
}

std::string status_line(std::string_view label_style, std::string_view label, std::string_view message,
                        bool color) {
    // "Failed" gets 4 blanks in front; a label of 10 bytes or more is kept whole.
    std::string widened(label.size() < 10 ? 10 - label.size() : 0, ' ');
    widened.append(label);
    std::string out = color ? std::string(label_style) + widened + std::string(reset) : widened;
    out += "  ";
    const auto lines = split_lines(message);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            out.append(trim_end_space(lines[i]));
            continue;
        }
        out += '\n';
        // Twelve blanks are the label's 10 columns and the 2 after it. A line of white space alone
        // becomes an empty line.
        if (!only_space(lines[i])) out.append(12, ' ').append(lines[i]);
    }
    return out;
}

std::string indent_lines(std::string_view text) {
    std::string out;
    for (std::string_view line : split_lines(text)) out.append("  ").append(line).append("\n");
    return out;
}

}  // namespace term
