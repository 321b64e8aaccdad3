#pragma once
// Unicode text as templates see it, following Python's str: lengths and positions count code
// points, case changes use the full mappings (through ICU), character classes are Unicode's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jinja {

// The code point at `i` of UTF-8 text, moving `i` past it. A byte that starts no valid
// sequence counts as one code point, U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i);
std::size_t code_point_count(std::string_view s);
// The byte offset of the code point with index `n`; the text's size when `n` is past its end.
std::size_t byte_offset(std::string_view s, std::size_t n);
// Code points of a UTF-8 text, each as its own string.
std::vector<std::string> split_code_points(std::string_view s);
void append_code_point(std::string& out, char32_t c);

std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
// The same, appended to `out`.
void append_upper(std::string& out, std::string_view s);
void append_lower(std::string& out, std::string_view s);
// str.capitalize: the first character in title case, the rest in lower case.
std::string capitalize(std::string_view s);
// str.casefold: the full case folding, for comparisons that ignore case.
std::string case_folded(std::string_view s);
// str.swapcase: upper-case characters in lower case and lower-case ones in upper case.
std::string swap_case(std::string_view s);
// str.title: a character after a cased one in lower case, any other in title case.
std::string title_case(std::string_view s);
// The `title` filter: each word's first character in upper case, the rest in lower case. Words
// begin after runs of `-`, white space, `(`, `{`, `[` and `<`.
std::string title_words(std::string_view s);

// str.isspace of one character.
bool is_space(char32_t c);
enum class Strip : std::uint8_t { left, right, both };
// str.strip, lstrip, rstrip: white space, or else the characters of `chars`, off the sides.
std::string_view strip(std::string_view s, std::optional<std::string_view> chars = std::nullopt,
                       Strip sides = Strip::both);
// The byte ranges of the words of str.split(): runs of characters other than white space.
std::vector<std::pair<std::size_t, std::size_t>> white_space_words(std::string_view s);

// A line of str.splitlines(): its text is [begin, end), its line break [end, next). Lines break
// at LF, CR, CR LF, VT, FF, FS, GS, RS, NEL, LS and PS; a break that ends the text starts no
// further line.
struct TextLine {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};
std::vector<TextLine> text_lines(std::string_view s);

// str.isalpha, str.isdigit, str.isalnum of one character; a word character of `\w`.
bool is_alpha(char32_t c);
bool is_digit(char32_t c);
bool is_alnum(char32_t c);
bool is_word_char(char32_t c);
// str.isnumeric and str.isdecimal of one character: any numeric value, and a decimal digit.
bool is_numeric(char32_t c);
bool is_decimal(char32_t c);
// str.islower and str.isupper: at least one cased character, and none of the other case.
bool is_lower_text(std::string_view s);
bool is_upper_text(std::string_view s);
// str.istitle: at least one cased character; upper- and title-case ones only after an uncased
// character, lower-case ones only after a cased one.
bool is_title_text(std::string_view s);

}  // namespace jinja
