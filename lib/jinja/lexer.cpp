/*
 * Turns template text into a flat token list in one forward pass. The main loop alternates between
 * plain text up to the next opening delimiter and the inside of the tag found there, trimming the
 * text by the markers on both sides of it before storing it. Token text is a view into the source,
 * except for strings with escapes, whose decoded text is stored beside the list. The line counter,
 * the strip flag and the pending line break trim are shared state, so a step that moves past line
 * breaks must count them too. The same state carries over from a prefix to the text after it.
 */
#include "lib/jinja/lexer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/jinja/environment.h"
#include "lib/text/utf8.h"

namespace jinja {
namespace {

// The classes of each byte, looked up once per character of a tag.
enum : std::uint8_t { space = 1, name_start = 2, digit = 4 };
// Bytes from 0x80 up count as name starts, so a UTF-8 character of several bytes passes into a
// name whole without being decoded.
constexpr auto char_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) t[c] = space;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = name_start;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = name_start;
    t['_'] = name_start;
    for (int c = 0x80; c < 0x100; ++c) t[c] = name_start;
    for (int c = '0'; c <= '9'; ++c) t[c] = digit;
    return t;
}();
// The cast matters where `char` is signed: a byte such as 0xC3 would otherwise become a negative
// index.
std::uint8_t char_class(char c) { return char_classes[static_cast<unsigned char>(c)]; }

bool is_space(char c) { return char_class(c) & space; }
bool is_name_start(char c) { return char_class(c) & name_start; }
bool is_digit(char c) { return char_class(c) & digit; }
bool is_name_char(char c) { return char_class(c) & (name_start | digit); }

// Each operator as written, in the order of `Op`.
constexpr std::array<std::string_view, 26> op_spellings = {"",  "+", "-", "*", "/",  "//", "%",  "**", "~",
                                                           "(", ")", "[", "]", "{",  "}",  "=",  ".",  ":",
                                                           "|", ",", "<", ">", "==", "!=", "<=", ">="};
// These checks tie the table to the enum: `ge` is 25, so 26 spellings are needed. An operator
// added to only one of the two stops the build, and the two spot checks catch some shifts in the
// middle.
static_assert(op_spellings.size() == static_cast<std::size_t>(Op::ge) + 1);
static_assert(op_spellings[static_cast<std::size_t>(Op::pow)] == "**");
static_assert(op_spellings[static_cast<std::size_t>(Op::comma)] == ",");

// The operator that each byte is on its own, or none.
constexpr auto single_ops = [] {
    // Value initialization fills the table with `Op::none`, which is 0, so a byte that is no
    // operator on its own, such as `!`, reads as none.
    std::array<Op, 256> t{};
    // Entry 0 is the empty spelling of `none` and has no first byte to index by.
    for (std::size_t i = 1; i < op_spellings.size(); ++i) {
        if (op_spellings[i].size() == 1)
            t[static_cast<unsigned char>(op_spellings[i][0])] = static_cast<Op>(i);
    }
    return t;
}();

// Good for one run: both entry points move the token list out, and the line counter is not reset.
// The source and the settings are only referred to, so they must outlive the object.
class Lexer {
  public:
    Lexer(std::string_view src, const Settings& settings) : src_(src), settings_(settings) {}

    Result<Tokens> run() {
        reserve(src_.size());
        if (auto lexed = lex_from(0); !lexed) return std::unexpected(lexed.error());
        add(Tok::eof, line_);
        // The move keeps the string nodes of `decoded` at their addresses, so token views into
        // them stay valid. A copy would leave those views pointing into this object.
        return std::move(tokens_);
    }

    // `prefix` and then the lexer's own text, as if they were one, where the prefix ends right
    // after a tag; none when it ends inside one or in data.
    std::optional<Result<Tokens>> run_after(std::string_view prefix) {
        // The member holds the lexer's own text, which is set aside while the prefix takes its
        // place.
        const std::string_view text = src_;
        reserve(prefix.size() + text.size());
        src_ = prefix;
        // An error in the prefix is not reported, because the following text might complete the
        // tag. For the prefix `{% x %}a` the last tag ends at 7 but the size is 8, so it ends in
        // data and gives none too.
        if (auto lexed = lex_from(0); !lexed || last_tag_end_ != prefix.size()) return std::nullopt;
        src_ = text;
        std::size_t pos = 0;
        // The tag was the last thing in the prefix, so its line break could not be dropped there.
        // This drops it from the start of the following text, before any data is cut.
        if (trim_pending_) after_block(pos, false);
        if (auto lexed = lex_from(pos); !lexed) return std::unexpected(lexed.error());
        add(Tok::eof, line_);
        return std::move(tokens_);
    }

  private:
    // Room for a token per six bytes and a few more, which most templates stay under: one
    // allocation rather than growing step by step. A large text (a generated query) is mostly
    // data and gets no more than a small template's room; its list grows as it needs.
    void reserve(std::size_t bytes) {
        constexpr std::size_t most_reserved = 64 * 1024;
        // A text of 600 bytes reserves 100 + 16 = 116 tokens. The cap of 65536 counts tokens, not
        // bytes.
        tokens_.list.reserve(std::min(bytes / 6 + 16, most_reserved));
    }

    // The tokens of the text from `pos` to its end.
    Result<void> lex_from(std::size_t pos) {
        while (pos < src_.size()) {
            // Without a further tag this is the size of the text, so the data below runs to the
            // end and the loop breaks after storing it.
            std::size_t open = find_tag(pos);
            std::string_view data = src_.substr(pos, open - pos);
            bool strip_before = false;
            bool keep_before = false;
            // The marker is the third byte of the tag, so the length is checked before it is read.
            if (open < src_.size() && open + 2 < src_.size()) {
                strip_before = src_[open + 2] == '-';
                keep_before = src_[open + 2] == '+';
            }
            // The strip flag may come from a tag in an earlier call: when a prefix ends with `-%}`
            // the flag outlives that call and strips the start of the following text.
            if (strip_next_) data = lstrip(data);
            if (strip_before)
                data = rstrip(data);
            else if (!keep_before && settings_.lstrip_blocks && open < src_.size() && src_[open + 1] != '{')
                data = lstrip_line(data);
            // Stored before the line counter moves, so the token carries the line where the
            // untrimmed text begins.
            add_data(data, pos);
            // Counts over the untrimmed slice: line breaks removed by whitespace control still
            // belong to the source, and later error lines would drift without them.
            line_ += count_lines(src_.substr(pos, open - pos));
            strip_next_ = false;
            if (open >= src_.size()) break;
            pos = open;
            auto r = lex_tag(pos, strip_next_);
            if (!r) return std::unexpected(r.error());
            // `lex_tag` has moved the position past the tag and any line break dropped after it,
            // so a prefix ending with such a break still counts as ending after a tag.
            last_tag_end_ = pos;
        }
        return {};
    }

    static std::uint32_t count_lines(std::string_view s) {
        std::uint32_t n = 0;
        // An empty view may hold a null pointer, which must not reach `memchr`. In the loop, the
        // step past each hit keeps the same break from being found again.
        if (s.empty()) return n;
        const char* end = s.data() + s.size();
        for (const char* p = s.data(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
            ++n;
        return n;
    }
    static std::string_view lstrip(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size() && is_space(s[i])) ++i;
        return s.substr(i);
    }
    static std::string_view rstrip(std::string_view s) {
        std::size_t n = s.size();
        while (n > 0 && is_space(s[n - 1])) --n;
        return s.substr(0, n);
    }
    // lstrip_blocks: spaces and tabs between the start of a line and a block tag.
    static std::string_view lstrip_line(std::string_view s) {
        std::size_t n = s.size();
        while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
        if (n == 0 || s[n - 1] == '\n') return s.substr(0, n);
        // Something other than blanks precedes the tag on its line, so the text stays whole: `a  `
        // is kept, while `a\n  ` was cut to `a\n` above.
        return s;
    }

    // The next `{{`, `{%` or `{#`, or the end.
    std::size_t find_tag(std::size_t pos) const {
        while (true) {
            std::size_t p = src_.find('{', pos);
            // A `{` as the last byte cannot open a tag and stays data.
            if (p == std::string_view::npos || p + 1 >= src_.size()) return src_.size();
            char c = src_[p + 1];
            if (c == '{' || c == '%' || c == '#') return p;
            pos = p + 1;
        }
    }

    // The operator defaults to none for the other token types, which lets `lex_number` test the
    // last token's operator without looking at its type.
    void add(Tok type, std::uint32_t line, std::string_view text = {}, Op op = Op::none) {
        tokens_.list.push_back({type, op, line, text});
    }

    void add_data(std::string_view data, std::size_t) {
        // Text that is empty, or trimmed to nothing, leaves no token, so two tags can follow each
        // other directly in the list.
        if (data.empty()) return;
        add(Tok::data, line_, data);
    }

    std::unexpected<Error> syntax(std::string detail, std::uint32_t line) const {
        return std::unexpected(Error{ErrorKind::syntax_error, std::move(detail), {}, line, nullptr});
    }

    // After a tag end: `trim_blocks` drops one line break after a block tag.
    void after_block(std::size_t& pos, bool stripped) {
        trim_pending_ = false;
        // After a `-` the following text loses its leading white space anyway, so there is no
        // single break to drop.
        if (stripped || !settings_.trim_blocks) return;
        // At the end of a prefix the line break to drop is the first byte of the text after it.
        trim_pending_ = pos == src_.size();
        if (pos < src_.size() && src_[pos] == '\n') {
            ++pos;
            ++line_;
        } else if (pos + 1 < src_.size() && src_[pos] == '\r' && src_[pos + 1] == '\n') {
            pos += 2;
            ++line_;
        }
    }

    // Enters with the position on the opening `{` and leaves it after the end of the tag.
    // `strip_next` tells the main loop whether to strip the text that follows.
    Result<void> lex_tag(std::size_t& pos, bool& strip_next) {
        char kind = src_[pos + 1];
        std::uint32_t start_line = line_;
        pos += 2;
        // `lex_from` has already acted on the marker. A sign right after the opening is therefore
        // never an operator: `{{-1}}` gives the integer 1.
        if (pos < src_.size() && (src_[pos] == '-' || src_[pos] == '+')) ++pos;
        if (kind == '#') {
            std::size_t end = src_.find("#}", pos);
            if (end == std::string_view::npos) return syntax("missing end of comment tag", start_line);
            // The test against `pos` keeps one `-` from counting twice: in `{#-#}` it belongs to
            // the opening and strips only the text before.
            strip_next = end > pos && src_[end - 1] == '-';
            line_ += count_lines(src_.substr(pos, end + 2 - pos));
            pos = end + 2;
            return {};
        }
        if (kind == '%' && starts_raw(pos)) return lex_raw(pos, strip_next, start_line);
        add(kind == '{' ? Tok::var_begin : Tok::block_begin, line_);
        std::string balance;  // the open brackets; short enough to need no allocation
        // The end of the tag is looked for only while no bracket is open. In `{{ {'a': {}} }}` the
        // first `}}` closes the two maps, and only the last pair ends the tag.
        while (true) {
            while (pos < src_.size() && is_space(src_[pos])) {
                line_ += src_[pos] == '\n';
                ++pos;
            }
            if (pos >= src_.size())
                return syntax(kind == '{' ? "unexpected end of template, expected '}}'"
                                          : "unexpected end of template, expected '%}'",
                              start_line);
            // Only a `-`, `+` or the first character of the end can start the end of the tag.
            if (balance.empty() &&
                (src_[pos] == (kind == '{' ? '}' : '%') || src_[pos] == '-' || src_[pos] == '+')) {
                std::string_view rest = src_.substr(pos);
                const char* end = kind == '{' ? "}}" : "%}";
                bool minus = rest.size() >= 3 && rest[0] == '-' && rest.substr(1, 2) == end;
                // Only a block tag can end with `+`. In a `{{` tag the sign is lexed as an
                // operator, and the `}}` after it ends the tag on the next round.
                bool plus = kind == '%' && rest.size() >= 3 && rest[0] == '+' && rest.substr(1, 2) == end;
                if (minus || plus || rest.substr(0, 2) == end) {
                    pos += (minus || plus) ? 3 : 2;
                    add(kind == '{' ? Tok::var_end : Tok::block_end, line_);
                    strip_next = minus;
                    if (kind == '%') after_block(pos, minus);
                    return {};
                }
            }
            auto r = lex_token(pos, balance);
            if (!r) return r;
        }
    }

    // Only looks ahead: the position is a copy, so when the answer is no the tag is lexed from the
    // same place as an ordinary block. `{% rawx %}` is refused because `%}` must follow the word.
    bool starts_raw(std::size_t pos) const {
        while (pos < src_.size() && is_space(src_[pos])) ++pos;
        if (src_.substr(pos, 3) != "raw") return false;
        pos += 3;
        while (pos < src_.size() && is_space(src_[pos])) ++pos;
        if (pos < src_.size() && src_[pos] == '-') ++pos;
        return src_.substr(pos, 2) == "%}";
    }

    Result<void> lex_raw(std::size_t& pos, bool& strip_next, std::uint32_t start_line) {
        // `starts_raw` has matched up to this `%}`, so the search cannot fail and there is a byte
        // before it to read. Calling this without that check would break both.
        std::size_t close = src_.find("%}", pos);
        bool strip_after_open = src_[close - 1] == '-';
        line_ += count_lines(src_.substr(pos, close + 2 - pos));
        pos = close + 2;
        // Find `{% endraw %}`, with optional whitespace control.
        std::size_t search = pos;
        while (true) {
            std::size_t p = src_.find("{%", search);
            if (p == std::string_view::npos) return syntax("missing end of raw directive", start_line);
            std::size_t q = p + 2;
            bool strip_before_end = q < src_.size() && src_[q] == '-';
            if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) ++q;
            while (q < src_.size() && is_space(src_[q])) ++q;
            if (src_.substr(q, 6) != "endraw") {
                // Any other block opening belongs to the raw text, and the search resumes just
                // after it.
                search = p + 2;
                continue;
            }
            q += 6;
            while (q < src_.size() && is_space(src_[q])) ++q;
            bool minus = q < src_.size() && src_[q] == '-';
            if (minus) ++q;
            if (src_.substr(q, 2) != "%}") {
                search = p + 2;
                continue;
            }
            std::string_view data = src_.substr(pos, p - pos);
            if (strip_after_open) data = lstrip(data);
            if (strip_before_end) data = rstrip(data);
            // The body becomes one data token and the raw tags themselves leave none. It is added
            // before its breaks are counted, so it carries the line on which the body starts.
            add_data(data, pos);
            line_ += count_lines(src_.substr(pos, q + 2 - pos));
            pos = q + 2;
            strip_next = minus;
            after_block(pos, minus);
            return {};
        }
    }

    // Reads one token at a position that is inside the text and not on white space. `balance` is
    // the stack of open brackets that `lex_tag` consults before it accepts an end.
    Result<void> lex_token(std::size_t& pos, std::string& balance) {
        char c = src_[pos];
        if (is_name_start(c)) {
            std::size_t start = pos;
            while (pos < src_.size() && is_name_char(src_[pos])) ++pos;
            add(Tok::name, line_, src_.substr(start, pos - start));
            return {};
        }
        if (is_digit(c)) return lex_number(pos);
        if (c == '\'' || c == '"') return lex_string(pos);
        char after = pos + 1 < src_.size() ? src_[pos + 1] : '\0';
        // Pairs are tried before single bytes, or `**` would come out as two `*` tokens.
        Op two = c == '/' && after == '/'   ? Op::floordiv
                 : c == '*' && after == '*' ? Op::pow
                 : c == '=' && after == '=' ? Op::eq
                 : c == '!' && after == '=' ? Op::ne
                 : c == '<' && after == '=' ? Op::le
                 : c == '>' && after == '=' ? Op::ge
                                            : Op::none;
        if (two != Op::none) {
            add(Tok::op, line_, src_.substr(pos, 2), two);
            pos += 2;
            return {};
        }
        Op op = single_ops[static_cast<unsigned char>(c)];
        if (op == Op::none) return syntax(std::string("unexpected char '").append(1, c).append("'"), line_);
        if (c == '(' || c == '[' || c == '{') balance.push_back(c);
        if (c == ')' || c == ']' || c == '}') {
            char want = c == ')' ? '(' : c == ']' ? '[' : '{';
            // A closing bracket must match the innermost open one: `(]` fails at the `]`, and a
            // `)` with nothing open fails too.
            if (balance.empty() || balance.back() != want)
                return syntax(std::string("unexpected '") + c + "'", line_);
            balance.pop_back();
        }
        add(Tok::op, line_, src_.substr(pos, 1), op);
        ++pos;
        return {};
    }

    // Digits with single `_` between them.
    std::size_t digits(std::size_t pos) const {
        // An underscore is taken only with a digit behind it. `1_000` is one number, while `1__2`
        // stops after the 1 and the rest is lexed as a name.
        while (pos < src_.size() && (is_digit(src_[pos]) ||
                                     (src_[pos] == '_' && pos + 1 < src_.size() && is_digit(src_[pos + 1]))))
            ++pos;
        return pos;
    }

    Result<void> lex_number(std::size_t& pos) {
        std::size_t start = pos;
        pos = digits(pos);
        // After a dot a number is an index: `a.0.1` must give 0 and 1 as separate integers, not
        // the float `0.1`.
        bool after_dot = !tokens_.list.empty() && tokens_.list.back().op == Op::dot;
        bool is_float = false;
        // A digit must follow the point, so `1.x` stays an integer, a dot and a name.
        if (!after_dot && pos + 1 < src_.size() && src_[pos] == '.' && is_digit(src_[pos + 1])) {
            pos = digits(pos + 1);
            is_float = true;
        }
        if (!after_dot && pos < src_.size() && (src_[pos] == 'e' || src_[pos] == 'E')) {
            // Looks ahead with a second position, so that `1e` or `1e+` leaves the number as 1 and
            // the `e` for the next token.
            std::size_t q = pos + 1;
            if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) ++q;
            if (q < src_.size() && is_digit(src_[q])) {
                pos = digits(q);
                is_float = true;
            }
        }
        add(is_float ? Tok::floating : Tok::integer, line_, src_.substr(start, pos - start));
        return {};
    }

    // Reads exactly `n` hex digits, at most 8, which fit the 32 bits of `cp`. The position and the
    // output change only on success. For `00e9` the value grows 0, 0, 14, then 14 * 16 + 9 = 233.
    bool hex_escape(std::size_t& pos, std::size_t n, std::string& out) const {
        if (pos + n > src_.size()) return false;
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < n; ++i) {
            char h = src_[pos + i];
            int d = is_digit(h)              ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            cp = cp * 16 + static_cast<std::uint32_t>(d);
        }
        if (cp > 0x10FFFF) return false;
        text::append_utf8(out, cp);
        pos += n;
        return true;
    }

    Result<void> lex_string(std::size_t& pos) {
        char quote = src_[pos];
        std::uint32_t start_line = line_;
        // Most strings hold no escape: their text is the source's.
        std::size_t close = src_.find(quote, pos + 1);
        if (close != std::string_view::npos) {
            // If the quote found is an escaped one, as in `'it\'s'`, the body holds the backslash
            // before it, so the string goes to the decoding loop below.
            std::string_view body = src_.substr(pos + 1, close - pos - 1);
            if (body.find('\\') == std::string_view::npos) {
                line_ += count_lines(body);
                pos = close + 1;
                add(Tok::string, start_line, body);
                return {};
            }
        }
        // A list node keeps its address as further strings are added, so the token's view stays
        // valid. Elements of a vector would move as it grows.
        std::string& out = tokens_.decoded.emplace_front();
        ++pos;
        while (true) {
            if (pos >= src_.size()) return syntax("unterminated string", start_line);
            char c = src_[pos];
            if (c == quote) {
                ++pos;
                break;
            }
            if (c == '\n') ++line_;
            // A backslash as the very last byte is taken as text, and the next round reports the
            // unterminated string.
            if (c != '\\' || pos + 1 >= src_.size()) {
                out += c;
                ++pos;
                continue;
            }
            char e = src_[pos + 1];
            pos += 2;
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '\'':
                    out += '\'';
                    break;
                case '"':
                    out += '"';
                    break;
                // A backslash before a line break joins the lines: nothing is added to the text,
                // but the line still counts.
                case '\n':
                    ++line_;
                    break;
                case 'x':
                    if (!hex_escape(pos, 2, out)) return syntax("bad \\x escape in string", line_);
                    break;
                case 'u':
                    if (!hex_escape(pos, 4, out)) return syntax("bad \\u escape in string", line_);
                    break;
                case 'U':
                    if (!hex_escape(pos, 8, out)) return syntax("bad \\U escape in string", line_);
                    break;
                default:
                    // An unknown escape keeps its backslash, so `\d` stays two characters.
                    out += '\\';
                    out += e;
                    if (e == '\n') ++line_;
            }
        }
        add(Tok::string, start_line, out);
        return {};
    }

    std::string_view src_;
    const Settings& settings_;
    Tokens tokens_;
    std::uint32_t line_ = 1;
    bool strip_next_ = false;       // the previous tag ended with `-`
    std::size_t last_tag_end_ = 0;  // where the last tag ended, for a prefix to end there
    bool trim_pending_ = false;     // a block tag ended the text where `trim_blocks` drops a line break
};

}  // namespace

std::string_view spelling(Op op) { return op_spellings[static_cast<std::size_t>(op)]; }

namespace {

std::string_view without_trailing_newline(std::string_view source, const Settings& settings) {
    if (settings.keep_trailing_newline) return source;
    // At most one line break goes, so `a\n\n` becomes `a\n`. The pair is tested first, or `\r\n`
    // would lose only its `\n`.
    if (source.ends_with("\r\n"))
        source.remove_suffix(2);
    else if (source.ends_with("\n") || source.ends_with("\r"))
        source.remove_suffix(1);
    return source;
}

}  // namespace

Result<Tokens> tokenize(std::string_view source, const Settings& settings) {
    return Lexer(without_trailing_newline(source, settings), settings).run();
}

std::optional<Result<Tokens>> tokenize_after(std::string_view prefix, std::string_view source,
                                             const Settings& settings) {
    if (prefix.empty()) return tokenize(source, settings);
    // Only the text that comes last loses its trailing line break; the prefix is passed on as it
    // is.
    return Lexer(without_trailing_newline(source, settings), settings).run_after(prefix);
}

}  // namespace jinja
