// The filters that reshape text for other media: wordwrap (lines), striptags (HTML to text)
// and urlencode (URLs).

#include <string>
#include <vector>

#include "lib/jinja/builtins.h"
#include "lib/jinja/object.h"
#include "lib/jinja/unicode.h"
#include "lib/text/utf8.h"

namespace jinja {
namespace {

// ---- wordwrap: Python's textwrap.wrap on each line ----

using Text = std::u32string;

// Positions count code points, not bytes, so a width is measured in characters and a cut cannot
// fall inside a UTF-8 sequence.
void encode(std::string& out, const Text& t, std::size_t from, std::size_t to) {
    out += text::encode_utf8(std::u32string_view(t).substr(from, to - from));
}

// textwrap's white space is ASCII only.
bool wrap_space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Digits are left out so that a hyphen beside one is no break: `covid-19` stays one chunk.
bool letter(char32_t c) { return is_word_char(c) && !is_digit(c); }
bool word_punct(char32_t c) {
    return is_word_char(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' ||
           c == '?';
}

// A half-open range of code points in the line. split_chunks returns them in order and without
// gaps, white space included, so wrap_line can add up lengths with no separators to count.
struct Chunk {
    std::size_t from, to;
    bool space;
};

// textwrap's chunks: runs of white space, em-dashes between words, and words, which break
// after a hyphen between letters (`well-known` is `well-` and `known`) when asked.
std::vector<Chunk> split_chunks(const Text& t, bool break_on_hyphens) {
    std::vector<Chunk> chunks;
    std::size_t n = t.size(), i = 0;
    // Reads past the end give 0, which is no hyphen, so the lookahead below needs no bounds
    // checks.
    auto at = [&](std::size_t k) -> char32_t { return k < n ? t[k] : 0; };
    // Two or more hyphens count as a dash only with a word character after them; trailing hyphens
    // stay with their word.
    auto dashes_then_word = [&](std::size_t k) {
        if (at(k) != '-' || at(k + 1) != '-') return false;
        while (at(k) == '-') ++k;
        return k < n && is_word_char(t[k]);
    };
    while (i < n) {
        std::size_t j = i;
        if (wrap_space(t[i])) {
            while (j < n && wrap_space(t[j])) ++j;
            chunks.push_back({i, j, true});
            i = j;
            continue;
        }
        if (!break_on_hyphens) {
            while (j < n && !wrap_space(t[j])) ++j;
            chunks.push_back({i, j, false});
            i = j;
            continue;
        }
        // The dash must also follow a word or its punctuation: `wait!--no` gives `wait!`, `--` and
        // `no`, but in `a --b` the `--b` stays whole.
        if (i > 0 && word_punct(t[i - 1]) && dashes_then_word(i)) {
            while (at(j) == '-') ++j;
            chunks.push_back({i, j, false});
            i = j;
            continue;
        }
        // Taking one character first guarantees progress and makes `t[j - 1]` valid below.
        j = i + 1;
        while (true) {
            if (at(j) == '-' && j + 1 < n) {
                // Behind the hyphen there must be two letters, or a letter, a hyphen and a letter;
                // ahead, the same. So `e-mail` stays whole, while `a-b-cd` splits into `a-b-` and
                // `cd`. The look back may reach into the chunk before.
                bool behind = (j >= 2 && letter(t[j - 2]) && letter(t[j - 1])) ||
                              (j >= 3 && letter(t[j - 3]) && t[j - 2] == '-' && letter(t[j - 1]));
                bool ahead =
                    letter(at(j + 1)) && (letter(at(j + 2)) || (at(j + 2) == '-' && letter(at(j + 3))));
                if (behind && ahead) {
                    // The hyphen belongs to the chunk it ends, so it stays at the end of the line.
                    ++j;
                    break;
                }
            }
            if (j >= n || wrap_space(t[j])) break;
            if (word_punct(t[j - 1]) && dashes_then_word(j)) break;
            ++j;
        }
        chunks.push_back({i, j, false});
        i = j;
    }
    return chunks;
}

// An empty range counts as blank too, which wrap_line relies on when it cuts a long word with no
// room left.
bool all_space(const Text& t, const Chunk& c) {
    for (std::size_t i = c.from; i < c.to; ++i)
        if (!is_space(t[i])) return false;
    return true;
}

// TextWrapper._wrap_chunks without indents or a line limit.
std::vector<std::string> wrap_line(const Text& t, std::size_t width, bool break_long_words,
                                   bool break_on_hyphens) {
    std::vector<Chunk> chunks = split_chunks(t, break_on_hyphens);
    std::vector<std::string> lines;
    std::size_t next = 0;
    while (next < chunks.size()) {
        // White space at a wrap is dropped, but the first line keeps its indentation.
        if (!lines.empty() && all_space(t, chunks[next])) ++next;
        std::vector<Chunk> line;
        std::size_t length = 0;
        while (next < chunks.size() && length + (chunks[next].to - chunks[next].from) <= width) {
            length += chunks[next].to - chunks[next].from;
            line.push_back(chunks[next++]);
        }
        // A chunk that is merely too long for the rest of this line waits for the next; this
        // branch is for one that no line can hold.
        if (next < chunks.size() && chunks[next].to - chunks[next].from > width) {
            Chunk& chunk = chunks[next];
            std::size_t room = width - length;
            if (break_long_words) {
                // With no room left the cut is empty and is dropped as blank below, so the word
                // starts on the next line, with the full width.
                std::size_t end = room;
                std::size_t size = chunk.to - chunk.from;
                if (break_on_hyphens && size > room) {
                    // After the last hyphen that fits, when something other than hyphens is before it.
                    for (std::size_t h = room; h-- > 1;) {
                        // With width 8, `covid-19-2020` is one chunk; the last hyphen among its
                        // first 8 characters is at 5, so the lines are `covid-` and `19-2020`
                        // rather than a cut after `covid-19`.
                        if (t[chunk.from + h] != '-') continue;
                        bool other = false;
                        for (std::size_t k = 0; k < h; ++k) other |= t[chunk.from + k] != '-';
                        if (other) end = h + 1;
                        break;
                    }
                }
                line.push_back({chunk.from, chunk.from + end, false});
                // The chunk is shortened in place and `next` stays, so the remainder is wrapped on
                // the following pass.
                chunk.from += end;
            } else if (line.empty()) {
                // An unbreakable word overruns the width on a line of its own. It must be taken
                // here, or the outer loop would not move on.
                line.push_back(chunks[next++]);
            }
        }
        if (!line.empty() && all_space(t, line.back())) line.pop_back();
        // A line of nothing but white space ends up here and yields no output line.
        if (line.empty()) continue;
        std::string text;
        for (const Chunk& c : line) encode(text, t, c.from, c.to);
        lines.push_back(std::move(text));
    }
    return lines;
}

// str.splitlines: the line breaks Python knows, a CR LF as one.
std::vector<std::string_view> split_lines(std::string_view s) {
    // The pieces are views into `s`, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        char32_t c = next_code_point(s, i);
        bool breaks = c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || (c >= 0x1c && c <= 0x1e) ||
                      c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!breaks) continue;
        lines.push_back(s.substr(start, at - start));
        if (c == '\r' && i < s.size() && s[i] == '\n') ++i;
        start = i;
    }
    // A final break opens no further line: `a\n` gives one line, and empty text gives none.
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

Value f_wordwrap(Params& p) {
    std::string s = subject_text(p);
    Int width = int_param(p, 1, "width", 79);
    bool break_long_words = bool_param(p, 2, "break_long_words", true);
    std::string wrapstring = text_param(p, 3, "wrapstring").value_or("\n");
    bool break_on_hyphens = bool_param(p, 4, "break_on_hyphens", true);
    p.done(5);
    // Must come before the cast to size_t, which would make a negative width huge; a width of zero
    // would cut nothing from a long word, pass after pass without end.
    if (width <= 0) p.in.raise(ErrorKind::invalid_operation, "invalid width (must be > 0)", p.line);
    // Each line wrapped on its own; an empty line stays an empty line.
    std::string out;
    // A flag, since `out` is still empty after an empty first line and the separator is due all
    // the same. The text's own line breaks become `wrapstring` too.
    bool first_line = true;
    for (std::string_view line : split_lines(s)) {
        if (!first_line) out += wrapstring;
        first_line = false;
        bool first = true;
        for (const std::string& wrapped : wrap_line(text::decode_utf8(line), static_cast<std::size_t>(width),
                                                    break_long_words, break_on_hyphens)) {
            if (!first) out += wrapstring;
            first = false;
            out += wrapped;
        }
    }
    return Value(std::move(out));
}

// ---- striptags ----

// Windows-1252 for the character references 0x80 to 0x9F, as HTML reads them.
constexpr char16_t windows_1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// A numeric character reference as Python's html.unescape reads it; nothing when it is dropped.
std::optional<char32_t> reference_code_point(unsigned long n) {
    // `&#128;` is 0x80, so it takes entry 0, U+20AC; read directly it would be a control
    // character.
    if (n >= 0x80 && n <= 0x9f) return windows_1252[n - 0x80];
    if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return U'\uFFFD';
    // These control characters and noncharacters vanish, while tab, line feed, form feed and
    // carriage return pass. The mask catches the last two code points of every plane, such as
    // 0x1FFFE.
    if ((n >= 0x1 && n <= 0x8) || n == 0xb || (n >= 0xe && n <= 0x1f) || n == 0x7f ||
        (n >= 0xfdd0 && n <= 0xfdef) || (n & 0xFFFE) == 0xFFFE)
        return std::nullopt;
    return static_cast<char32_t>(n);
}

// html.unescape for numeric references and the common named ones; other names stay as written.
std::string unescape_html(std::string_view s) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00a0"},
    };
    std::string out;
    // One pass, and replaced text is not read again: `&amp;lt;` gives `&lt;`, not `<`.
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        std::size_t j = i + 1;
        if (j < s.size() && s[j] == '#') {
            bool hex = j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X');
            std::size_t start = j + (hex ? 2 : 1), k = start;
            while (k < s.size() &&
                   (hex ? std::isxdigit(static_cast<unsigned char>(s[k])) != 0 : s[k] >= '0' && s[k] <= '9'))
                ++k;
            // Without digits, as in `&#;`, no name matches below either, and the ampersand is
            // written as it stands.
            if (k > start) {
                // Twelve digits fit a 64-bit unsigned long in either base, so stoul does not
                // overflow. A longer run becomes 0x110000, one past the last code point, and gives
                // U+FFFD.
                std::string digits(s.substr(start, std::min<std::size_t>(k - start, 12)));
                unsigned long n = std::stoul(digits, nullptr, hex ? 16 : 10);
                if (k - start > 12) n = 0x110000;
                if (auto c = reference_code_point(n)) append_code_point(out, *c);
                i = k < s.size() && s[k] == ';' ? k + 1 : k;
                continue;
            }
        }
        bool replaced = false;
        for (const auto& [name, text] : names) {
            // A name matches as a prefix, so `&ltb` gives `<b`. No name begins another, so their
            // order is free. An ampersand at the very end is fine, as substr allows a start equal
            // to the size.
            if (s.substr(j, name.size()) != name) continue;
            bool semicolon = j + name.size() < s.size() && s[j + name.size()] == ';';
            // Without the semicolon only the ones HTML always knew.
            if (!semicolon && name == "apos") continue;
            out += text;
            i = j + name.size() + (semicolon ? 1 : 0);
            replaced = true;
            break;
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// markupsafe's striptags: comments, then tags, removed; white space collapsed; references read.
Value f_striptags(Params& p) {
    std::string s = subject_text(p);
    p.done(1);
    auto remove = [&](std::string_view open, std::string_view close) {
        while (true) {
            std::size_t start = s.find(open);
            if (start == std::string::npos) return;
            std::size_t end = s.find(close, start);
            // An opening with no close stays in the text, along with what follows: `a < b` is
            // unchanged. After each removal the search starts from the front, so an opening formed
            // by the join is found as well.
            if (end == std::string::npos) return;
            s.erase(start, end + close.size() - start);
        }
    };
    // Comments go first, because the tag pass would end `<!-- a > b -->` at its inner `>` and
    // leave ` b -->` behind.
    remove("<!--", "-->");
    remove("<", ">");
    std::string collapsed;
    for (auto [from, to] : white_space_words(s)) {
        if (!collapsed.empty()) collapsed += ' ';
        collapsed.append(s, from, to - from);
    }
    // References are read last, so `&lt;b&gt;` comes out as `<b>` instead of being removed as a
    // tag, and the space from `&nbsp;` is not collapsed.
    return Value(unescape_html(collapsed));
}

// ---- urlencode ----

void url_quote(std::string& out, std::string_view s, bool for_query) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : s) {
        // Plain char may be signed; a negative value would index outside `hex`.
        auto c = static_cast<unsigned char>(ch);
        // Works byte by byte, so `é` in UTF-8 becomes `%C3%A9`. A slash is kept in a path but
        // becomes `%2F` in a query, where a space is `+` rather than `%20`.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '.' || c == '-' || c == '~' || (c == '/' && !for_query);
        if (plain) {
            out += ch;
        } else if (c == ' ' && for_query) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

// A text quoted for a URL path; a map or a list of pairs as a query string.
Value f_urlencode(Params& p) {
    const Value& v = subject(p);
    p.done(1);
    std::string out;
    bool pairs = v.is_map() || v.is_list() ||
                 (v.is_object() && v.as_object()->enumerate().form != Enumeration::Form::not_enumerable);
    if (!pairs) {
        url_quote(out, p.in.text(v, p.line), false);
        return Value(std::move(out));
    }
    // Testing `out` is enough to place the `&`, since even an empty key and value leave a `=`. A
    // map of `a b` to 1 and `c` to `x/y` gives `a+b=1&c=x%2Fy`.
    auto add = [&](const Value& key, const Value& value) {
        if (!out.empty()) out += '&';
        url_quote(out, p.in.text(key, p.line), true);
        out += '=';
        url_quote(out, p.in.text(value, p.line), true);
    };
    if (auto entries = map_entries(p, v)) {
        for (const auto& [key, value] : *entries) add(key, value);
        return Value(std::move(out));
    }
    for (const Value& item : p.in.iterate(v, p.line)) {
        // Each item is itself iterated and must give exactly two values, the key first.
        List pair = p.in.iterate(item, p.line);
        if (pair.size() != 2)
            p.in.raise(ErrorKind::invalid_operation, "urlencode expects pairs of a key and a value", p.line);
        add(pair[0], pair[1]);
    }
    return Value(std::move(out));
}

}  // namespace

// The filter functions are local to this unit and reach an environment through this call, under
// the names that templates use.
void register_text_filters(Environment& env) {
    add_builtin_filter(env, "wordwrap", f_wordwrap, nullptr);
    add_builtin_filter(env, "striptags", f_striptags, nullptr);
    add_builtin_filter(env, "urlencode", f_urlencode, nullptr);
}

}  // namespace jinja
