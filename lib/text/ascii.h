#pragma once
// ASCII letters, digits and letter case: for keywords, schemes and names whose rules are ASCII's,
// where other bytes (UTF-8 included) are never letters and pass through untouched.

#include <string>
#include <string_view>

namespace text {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view text);

// Whether `text` is `lower` in any ASCII letter case; `lower` is written in lower case.
bool equals_ascii_lower(std::string_view text, std::string_view lower);

}  // namespace text
