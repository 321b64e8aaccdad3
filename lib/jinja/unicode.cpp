/*
 * Walks UTF-8 text by code point and builds on that the counting, case changes, stripping,
 * splitting and character tests that templates need. Nearly every walk goes through
 * next_code_point, which moves at least one byte each time, so the loops end on invalid input too.
 * Case changes meet in map_case, which handles ASCII itself and hands other text to ICU;
 * swap_case, title_case and title_words cut the text into pieces and choose a mapping for each.
 * The functions share no state, and offsets they take or return are in bytes of the text passed
 * in.
 */
#include "lib/jinja/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "lib/text/utf8.h"

namespace jinja {

namespace {

// Eight bytes at a time: most texts of a template are ASCII, and each is asked before its case
// changes or its characters are counted.
bool is_ascii(std::string_view s) {
    // The mask picks the top bit of each of the eight bytes, which is set just in bytes from 0x80
    // up. The copy through memcpy is needed because the text may start at any address. For 11
    // bytes the first loop tests one word and the second the last three bytes.
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

}  // namespace

// Callers check that `i` is inside the text first. A U+FFFD that comes back may also be a real one
// in the text: that one moves `i` by three bytes, an invalid byte by one.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    char32_t c = 0;
    std::size_t length = text::decode_utf8_at(s, i, c);
    if (length == 0) {
        ++i;
        return U'\uFFFD';
    }
    i += length;
    return c;
}

// In ASCII text bytes and code points are the same number. Otherwise each step of the loop counts
// one, however many bytes it moves: "aé" has three bytes and gives 2.
std::size_t code_point_count(std::string_view s) {
    if (is_ascii(s)) return s.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        if (static_cast<unsigned char>(s[i]) < 0x80)
            ++i;
        else
            next_code_point(s, i);
    }
    return n;
}

// Walks from the start, so the cost grows with `n`. For "aéb" and 2 the offset goes from 0 to 1 to
// 3, where the "b" begins.
std::size_t byte_offset(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (; n > 0 && i < s.size(); --n) {
        if (static_cast<unsigned char>(s[i]) < 0x80)
            ++i;
        else
            next_code_point(s, i);
    }
    return i;
}

// The pieces are cut from the source instead of encoded again, so joined together they give back
// the same bytes, invalid ones included.
std::vector<std::string> split_code_points(std::string_view s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        next_code_point(s, i);
        out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

void append_code_point(std::string& out, char32_t c) {
    // A surrogate or a number past Unicode has no UTF-8 form.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
    text::append_utf8(out, c);
}

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `title` treats the text given as one word: first character titled, the rest lowered. `fold` is
// for comparing and not for showing.
enum class Mapping : std::uint8_t { upper, lower, title, fold };

// The full case mapping of ICU's root locale, which is Python's. ASCII text, the common case
// in generated SQL, takes a plain loop.
void map_case(std::string& out, std::string_view s, Mapping m) {
    // The result is appended, so only the part from `start` on may be changed. The iterator is
    // taken after the append, which may move the string's storage. For ASCII, folding and lowering
    // are the same. The title branch is entered just when there is a first character to change.
    if (is_ascii(s)) {
        std::size_t start = out.size();
        out += s;
        auto it = out.begin() + static_cast<std::ptrdiff_t>(start);
        if (m == Mapping::lower || m == Mapping::fold) {
            std::transform(it, out.end(), it, ascii_lower);
        } else if (m == Mapping::upper) {
            std::transform(it, out.end(), it, ascii_upper);
        } else if (it != out.end()) {
            *it = ascii_upper(*it);
            std::transform(it + 1, out.end(), it + 1, ascii_lower);
        }
        return;
    }
    // The sink appends to `out` as well, so both branches keep what it held. The size is only a
    // first guess at the room needed, since a mapping can change the length of a text.
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(s.size()));
    icu::StringPiece src(s.data(), static_cast<std::int32_t>(s.size()));
    UErrorCode status = U_ZERO_ERROR;
    switch (m) {
        case Mapping::upper:
            icu::CaseMap::utf8ToUpper("", 0, src, sink, nullptr, status);
            break;
        case Mapping::lower:
            icu::CaseMap::utf8ToLower("", 0, src, sink, nullptr, status);
            break;
        case Mapping::title:
            // The whole text as one word whose first character is titled, wherever it is cased.
            icu::CaseMap::utf8ToTitle("", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT, nullptr,
                                      src, sink, nullptr, status);
            break;
        case Mapping::fold:
            icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, src, sink, nullptr, status);
            break;
    }
}

bool is_cased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }

}  // namespace

// The result can have more characters than the text, as "ß" becomes "SS", so offsets into one
// don't fit the other.
std::string to_upper(std::string_view s) {
    std::string out;
    map_case(out, s, Mapping::upper);
    return out;
}

std::string to_lower(std::string_view s) {
    std::string out;
    map_case(out, s, Mapping::lower);
    return out;
}

void append_upper(std::string& out, std::string_view s) { map_case(out, s, Mapping::upper); }

void append_lower(std::string& out, std::string_view s) { map_case(out, s, Mapping::lower); }

std::string capitalize(std::string_view s) {
    std::string out;
    map_case(out, s, Mapping::title);
    return out;
}

std::string case_folded(std::string_view s) {
    std::string out;
    map_case(out, s, Mapping::fold);
    return out;
}

namespace {

bool has(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property); }

// A capital sigma lowers to the final form after a cased character and before none, case-ignorable
// characters between them not counting.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t at) {
    // For "ΟΔΟΣ." the walk back meets a cased letter at once and the walk forward skips the full
    // stop to the end, so the sigma is final. In "ΑΣ'Α" the walk forward skips the apostrophe and
    // meets a letter, so it isn't. A sigma alone has nothing cased before it and isn't final
    // either.
    std::size_t before = at;
    while (before > 0 && has(text[before - 1], UCHAR_CASE_IGNORABLE)) --before;
    if (before == 0 || !has(text[before - 1], UCHAR_CASED)) return false;
    std::size_t after = at + 1;
    while (after < text.size() && has(text[after], UCHAR_CASE_IGNORABLE)) ++after;
    return after == text.size() || !has(text[after], UCHAR_CASED);
}

}  // namespace

std::string swap_case(std::string_view s) {
    // The text is decoded in full first, because the form of a sigma depends on characters on both
    // sides of it.
    std::vector<char32_t> text;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size();) {
        starts.push_back(i);
        text.push_back(next_code_point(s, i));
    }
    // One more start, so that `starts[k + 1]` also exists for the last character.
    starts.push_back(s.size());
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        std::string_view one = s.substr(starts[k], starts[k + 1] - starts[k]);
        // Sigma is settled here because map_case below sees one character without its neighbours.
        // Characters that are neither upper nor lower case, title-case letters and invalid bytes
        // among them, are copied as their original bytes.
        if (text[k] == U'\u03A3')
            append_code_point(out, is_final_sigma(text, k) ? U'\u03C2' : U'\u03C3');
        else if (has(text[k], UCHAR_UPPERCASE))
            map_case(out, one, Mapping::lower);
        else if (has(text[k], UCHAR_LOWERCASE))
            map_case(out, one, Mapping::upper);
        else
            out += one;
    }
    return out;
}

std::string title_case(std::string_view s) {
    std::string out;
    // Runs after a cased character are lowered together, so that a final sigma is seen as one.
    std::size_t lower_from = std::string_view::npos;
    // For "they're" the "t" is titled, "hey'" is lowered as one run, the "r" is titled again
    // because the apostrophe isn't cased, and "e" is the last run: "They'Re".
    bool previous_cased = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = next_code_point(s, i);
        if (previous_cased) {
            if (lower_from == std::string_view::npos) lower_from = start;
        } else {
            // This character doesn't follow a cased one, so the run ends just before it and must
            // be written first to keep the order of the text.
            if (lower_from != std::string_view::npos) {
                map_case(out, s.substr(lower_from, start - lower_from), Mapping::lower);
                lower_from = std::string_view::npos;
            }
            map_case(out, s.substr(start, i - start), Mapping::title);
        }
        // Judged by the source character and not by what was written for it.
        previous_cased = is_cased(c);
    }
    // A run still open at the end of the text hasn't been written yet.
    if (lower_from != std::string_view::npos) map_case(out, s.substr(lower_from), Mapping::lower);
    return out;
}

std::string title_words(std::string_view s) {
    // The ASCII loop below tests the same separators on bytes, so a change to this set must be
    // made in both places.
    auto separates = [](char32_t c) {
        return c == '-' || c == '(' || c == '{' || c == '[' || c == '<' || is_space(c);
    };
    std::string out;
    if (is_ascii(s)) {
        // Names and labels are mostly ASCII: one pass over the bytes.
        out = s;
        // Only a separator starts a word here, unlike in title_case: "they're 3x" becomes "They're
        // 3x", as the apostrophe and the digit count as part of their words.
        bool word_start = true;
        for (char& c : out) {
            const auto b = static_cast<unsigned char>(c);
            const bool space = (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x20);
            if (space || b == '-' || b == '(' || b == '{' || b == '[' || b == '<') {
                word_start = true;
                continue;
            }
            c = word_start ? ascii_upper(c) : ascii_lower(c);
            word_start = false;
        }
        return out;
    }
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t c = next_code_point(s, i);
        if (separates(c)) {
            out.append(s.substr(start, i - start));
            continue;
        }
        // Upper case and not title case, so a word that starts with "ß" begins with "SS".
        map_case(out, s.substr(start, i - start), Mapping::upper);
        std::size_t rest = i;
        while (i < s.size()) {
            std::size_t at = i;
            // The separator is given back, so that the outer loop copies it.
            if (separates(next_code_point(s, i))) {
                i = at;
                break;
            }
        }
        map_case(out, s.substr(rest, i - rest), Mapping::lower);
    }
    return out;
}

bool is_space(char32_t c) {
    // 0x1c to 0x1f count as in Python, although Unicode's White_Space property leaves them out.
    if (c < 0x80) return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20);
    return c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 ||
           c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

namespace {

// An empty set matches nothing, unlike a missing one, which means white space.
bool in_set(char32_t c, std::optional<std::string_view> chars) {
    if (!chars) return is_space(c);
    for (std::size_t i = 0; i < chars->size();)
        if (next_code_point(*chars, i) == c) return true;
    return false;
}

}  // namespace

// The result is a view into `s` and lives only as long as its bytes. The right side stops at
// `begin`, so a text made up wholly of stripped characters gives an empty view.
std::string_view strip(std::string_view s, std::optional<std::string_view> chars, Strip sides) {
    std::size_t begin = 0, end = s.size();
    if (sides != Strip::right) {
        while (begin < end) {
            std::size_t next = begin;
            if (!in_set(next_code_point(s, next), chars)) break;
            begin = next;
        }
    }
    if (sides != Strip::left) {
        while (end > begin) {
            // Back to the start of the last code point.
            std::size_t start = end - 1;
            while (start > begin && text::is_utf8_continuation(s[start]) && end - start < 4) --start;
            // The sequence must end exactly at `end`. In "é" followed by a stray 0x80 the walk
            // back reaches the "é", whose decoding stops one byte short, so the stray byte is
            // judged alone and the "é" on the next turn.
            std::size_t next = start;
            char32_t c = next_code_point(s, next);
            if (next != end) {
                start = end - 1;  // not one valid sequence: the last byte alone
                next = end;
                c = U'\uFFFD';
            }
            if (!in_set(c, chars)) break;
            end = start;
        }
    }
    return s.substr(begin, end - begin);
}

std::vector<std::pair<std::size_t, std::size_t>> white_space_words(std::string_view s) {
    std::vector<std::pair<std::size_t, std::size_t>> words;
    // npos means that no word is open. " ab c" gives the ranges (1, 3) and (4, 5), the second one
    // closed after the loop by the end of the text.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        bool space = is_space(next_code_point(s, i));
        if (!space && start == std::string_view::npos) start = at;
        if (space && start != std::string_view::npos) {
            words.emplace_back(start, at);
            start = std::string_view::npos;
        }
    }
    if (start != std::string_view::npos) words.emplace_back(start, s.size());
    return words;
}

namespace {

// Fewer characters than is_space takes: tab, space and 0x1f don't end a line.
bool is_line_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || (c >= 0x1c && c <= 0x1e) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

}  // namespace

std::vector<TextLine> text_lines(std::string_view s) {
    std::vector<TextLine> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        if (!is_line_break(next_code_point(s, i))) continue;
        // CR LF is one break. "a\r\nb" gives the lines {0, 1, 3} and {3, 4, 4}.
        if (s[at] == '\r' && i < s.size() && s[i] == '\n') ++i;
        lines.push_back({begin, at, i});
        begin = i;
    }
    if (begin < s.size()) lines.push_back({begin, s.size(), s.size()});
    return lines;
}

bool is_alpha(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

// The numeric classes nest: "5" is decimal, digit and numeric, "²" is digit and numeric, and "½"
// is numeric alone.
bool is_digit(char32_t c) {
    auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
    return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

// Asking for numeric is enough, as it takes in the digits and decimals too.
bool is_alnum(char32_t c) { return is_alpha(c) || is_numeric(c); }

bool is_word_char(char32_t c) { return c == '_' || is_alnum(c); }

bool is_numeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_decimal(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL;
}

namespace {

// Python's islower/isupper: true when the text has a cased character and every cased one is of
// `wanted` case (a title-case letter counts as neither).
bool only_case(std::string_view s, UProperty wanted, UProperty other) {
    bool cased = false;
    for (std::size_t i = 0; i < s.size();) {
        // Uncased characters decide nothing: "a1" is lower text, while "1" is neither lower nor
        // upper text for want of a cased character.
        auto c = static_cast<UChar32>(next_code_point(s, i));
        if (u_hasBinaryProperty(c, other) || u_istitle(c)) return false;
        if (u_hasBinaryProperty(c, wanted)) cased = true;
    }
    return cased;
}

}  // namespace

bool is_lower_text(std::string_view s) { return only_case(s, UCHAR_LOWERCASE, UCHAR_UPPERCASE); }
bool is_upper_text(std::string_view s) { return only_case(s, UCHAR_UPPERCASE, UCHAR_LOWERCASE); }

bool is_title_text(std::string_view s) {
    bool cased = false, previous_cased = false;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<UChar32>(next_code_point(s, i));
        // A title-case letter may start a word just as an upper-case one does. "They're" fails at
        // the "r", which follows an uncased apostrophe, and "They'Re" passes, in line with
        // title_case.
        bool upper = u_hasBinaryProperty(c, UCHAR_UPPERCASE) || u_istitle(c);
        bool lower = !upper && u_hasBinaryProperty(c, UCHAR_LOWERCASE);
        if ((upper && previous_cased) || (lower && !previous_cased)) return false;
        previous_cased = upper || lower;
        cased = cased || previous_cased;
    }
    return cased;
}

}  // namespace jinja
