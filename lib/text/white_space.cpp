/*
 * Recognises Unicode white space one character at a time and trims it from either end of a text.
 * For UTF-8, the two length functions match the bytes at a position against the ASCII ranges and
 * then a table of sequences, and the trim loops step by the length they return until it is 0. The
 * UTF-32 trims ask `is_white_space` instead, so the table and that function must list the same
 * characters.
 */
#include "lib/text/white_space.h"

#include <array>

namespace text {
namespace {

// Every White_Space character above U+007F, as its UTF-8 bytes.
constexpr std::array<std::string_view, 19> wide_white_space = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_white_space(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

}  // namespace

bool is_white_space(char32_t c) {
    if (c < 0x80) return is_ascii_white_space(c);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    auto c = static_cast<unsigned char>(text[pos]);
    // An ASCII byte is a whole character, so the table is needed only from 0x80 up.
    if (c < 0x80) return is_ascii_white_space(c) ? 1 : 0;
    std::string_view rest = text.substr(pos);
    for (std::string_view ws : wide_white_space) {
        if (rest.starts_with(ws)) return ws.size();
    }
    return 0;
}

std::size_t white_space_length_before(std::string_view text, std::size_t end) {
    if (end == 0 || end > text.size()) return 0;
    // In UTF-8 an ASCII byte never occurs inside a longer sequence, so the last byte alone settles
    // it.
    if (is_ascii_white_space(static_cast<unsigned char>(text[end - 1]))) return 1;
    std::string_view head = text.substr(0, end);
    for (std::string_view ws : wide_white_space) {
        if (head.ends_with(ws)) return ws.size();
    }
    return 0;
}

std::string_view trim_leading_white_space(std::string_view text) {
    // With a space, U+00A0 and `x`, `pos` goes 0, 1, 3 and the result is `x`; at the end of the
    // text the length is 0, which ends the loop.
    std::size_t pos = 0;
    while (std::size_t n = white_space_length_at(text, pos)) pos += n;
    return text.substr(pos);
}

std::string_view trim_trailing_white_space(std::string_view text) {
    std::size_t end = text.size();
    while (std::size_t n = white_space_length_before(text, end)) end -= n;
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_trailing_white_space(trim_leading_white_space(text));
}

std::u32string_view trim_leading_white_space(std::u32string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    return text;
}

std::u32string_view trim_trailing_white_space(std::u32string_view text) {
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

std::u32string_view trim_white_space(std::u32string_view text) {
    return trim_trailing_white_space(trim_leading_white_space(text));
}

}  // namespace text
