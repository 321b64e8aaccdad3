/*
 * Splits SQL text into tokens, each a kind with begin and end offsets into the text. `tokenize`
 * calls `scan_one` until the cursor `p` reaches the end of the text; each call consumes at least
 * one character and adds at most one token, since whitespace and comments add none. The dialect
 * decides how quotes, comments, dollar signs and operators are read. The first fault ends the
 * scan, and its error takes the place of the tokens gathered so far.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "lib/sql/token.h"

namespace sql {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so a name in UTF-8 stays one word. The cast matters where
// `char` is signed: there those bytes are negative and would fail the comparison.
bool is_word_start(char c) { return is_ascii_letter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
// A `$` may continue a word but not start one: `a$1` is a single word.
bool is_word_char(char c) { return is_word_start(c) || is_digit(c) || c == '$'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The characters of PostgreSQL's operators. It allows the backquote too, but no operator uses it;
// it stays a symbol of its own, so that a name quoted with backquotes fails at the quote.
constexpr std::string_view postgres_operator_chars = "+-*/<>=~!@#%^&|?";
// An operator ending in `+` or `-` keeps that end only when it also holds one of these.
constexpr std::string_view sign_keeping_operator_chars = "~!@#%^&|?";

// Longest first, so that the first match is the longest.
constexpr std::array<std::string_view, 33> multi_char_symbols = {
    "!~~*", "->>", "#>>", "<=>", "!~~", "~~*", "!~*", "::", ":=", "=>", "->",
    "#>",   "<=",  ">=",  "<>",  "!=",  "==",  "||",  "//", "**", "<<", ">>",
    "@>",   "<@",  "&&",  "~~",  "!~",  "~*",  "@@",  "^@", "#-", "?|", "?&",
};

// `p` is the offset of the next unread character. The scanning methods move it past a token first
// and push afterwards, because `push` takes `p` as the token's end.
struct Scanner {
    std::string_view text;
    Dialect dialect;
    std::size_t p = 0;
    std::vector<Token> tokens;

    // Past the end this gives '\0', which no test here accepts, so lookahead needs no bounds
    // check. A NUL inside the text looks the same, so loops that must reach the end compare with
    // `text.size()` instead.
    char at(std::size_t i) const { return i < text.size() ? text[i] : '\0'; }

    std::unexpected<SyntaxError> fail(std::size_t offset, std::string_view what) const {
        return std::unexpected(syntax_error_at(text, offset, what));
    }

    bool nested_comments() const { return dialect != Dialect::Generic; }
    bool backslash_strings() const { return dialect == Dialect::Databricks; }
    bool double_quote_is_string() const { return dialect == Dialect::Databricks; }
    bool backquote_names() const { return dialect == Dialect::Databricks || dialect == Dialect::Generic; }
    bool dollar_quotes() const { return dialect == Dialect::Postgres || dialect == Dialect::DuckDb; }

    // The end is exclusive: the token covers `begin` up to, but not including, `p`.
    void push(TokenKind kind, std::size_t begin) { tokens.push_back({kind, begin, p}); }

    std::expected<void, SyntaxError> skip_block_comment() {
        std::size_t start = p;
        std::size_t depth = 1;
        p += 2;
        while (p + 1 < text.size()) {
            if (nested_comments() && text[p] == '/' && text[p + 1] == '*') {
                ++depth;
                p += 2;
            } else if (text[p] == '*' && text[p + 1] == '/') {
                p += 2;
                if (--depth == 0) return {};
            } else {
                ++p;
            }
        }
        return fail(start, "the comment is not closed");
    }

    // A run closed by `quote`, where a doubled quote stands for one; with `backslash` a
    // backslash escapes the next character.
    std::expected<void, SyntaxError> skip_quoted(char quote, bool backslash, std::size_t start) {
        // `p` must stand on the opening quote. `start` serves only the error and may lie earlier,
        // at the prefix of a string such as `E'..'`.
        ++p;
        while (p < text.size()) {
            char c = text[p];
            if (backslash && c == '\\') {
                // A backslash at the very end puts `p` one past the text; the loop then ends and
                // the run is reported as unclosed.
                p += 2;
                continue;
            }
            ++p;
            if (c != quote) continue;
            // In `'it''s'` the second quote is followed by a third, so both are skipped and the
            // run goes on to the last one. A quote that ends the text is followed by '\0' and
            // closes the run.
            if (at(p) == quote) {
                ++p;
                continue;
            }
            return {};
        }
        return fail(start, quote == '\'' ? "the string is not closed" : "the quoted name is not closed");
    }

    // `$tag$...$tag$` or `$$...$$`; false when the `$` starts no delimiter.
    std::expected<bool, SyntaxError> try_dollar_string() {
        // `q` looks ahead while `p` stays put, so after `false` the caller can still read the same
        // `$` as a parameter, as in `$1`.
        std::size_t q = p + 1;
        if (at(q) != '$') {
            if (!is_ascii_letter(at(q)) && at(q) != '_') return false;
            while (q < text.size() && (is_ascii_letter(text[q]) || is_digit(text[q]) || text[q] == '_')) ++q;
            if (at(q) != '$') return false;
        }
        // `q` is on the second `$`, and the delimiter includes both: for `$tag$` at offset 0, `q`
        // is 4 and the length 5.
        std::string_view delimiter = text.substr(p, q + 1 - p);
        // The search starts behind the opener. Quotes, comments and other tags in between are
        // plain content.
        std::size_t close = text.find(delimiter, q + 1);
        if (close == std::string_view::npos) return fail(p, "the dollar-quoted string is not closed");
        std::size_t begin = p;
        p = close + delimiter.size();
        push(TokenKind::String, begin);
        return true;
    }

    // Reads a hexadecimal number, or digits with an optional fraction and exponent. A leading sign
    // is not part of the number; it has already become a symbol.
    void scan_number() {
        std::size_t begin = p;
        // Without a hex digit behind the `x` only the `0` is a number; outside Databricks the `x`
        // then starts a word.
        if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') &&
            std::isxdigit(static_cast<unsigned char>(at(p + 2)))) {
            p += 2;
            while (std::isxdigit(static_cast<unsigned char>(at(p))) || at(p) == '_') ++p;
            push(TokenKind::Number, begin);
            return;
        }
        while (is_digit(at(p)) || (at(p) == '_' && is_digit(at(p + 1)))) ++p;
        // A second dot stops the fraction: `1..5` gives `1`, `.` and `.5`, while `1.` alone is a
        // number.
        if (at(p) == '.' && at(p + 1) != '.') {
            ++p;
            while (is_digit(at(p)) || (at(p) == '_' && is_digit(at(p + 1)))) ++p;
        }
        // The `e` belongs to the number only when digits follow, so `1e` outside Databricks is `1`
        // and the word `e`. The step of two passes the `e` and either the sign or the first digit.
        if ((at(p) == 'e' || at(p) == 'E') &&
            (is_digit(at(p + 1)) || ((at(p + 1) == '+' || at(p + 1) == '-') && is_digit(at(p + 2))))) {
            p += 2;
            while (is_digit(at(p))) ++p;
        }
        // Spark's typed number suffixes: 10L, 1.5D, 2BD, 3Y, 4S, 1.0F.
        if (dialect == Dialect::Databricks) {
            while (is_ascii_letter(at(p))) ++p;
        }
        push(TokenKind::Number, begin);
    }

    // A word directly followed by a quote may be a string prefix: E'..', X'..', r'..', U&'..'.
    std::expected<bool, SyntaxError> try_prefixed_string(std::size_t begin) {
        // `p` stands just behind the word. On `false` it has not moved, and the caller pushes the
        // word as usual.
        std::string prefix;
        for (std::size_t i = begin; i < p; ++i) prefix += lower(text[i]);
        if (prefix == "u" && at(p) == '&' && (at(p + 1) == '\'' || at(p + 1) == '"')) {
            char quote = at(p + 1);
            // Moves from the `&` to the quote, where `skip_quoted` has to start.
            ++p;
            auto closed = skip_quoted(quote, false, begin);
            if (!closed) return std::unexpected(closed.error());
            push(quote == '\'' ? TokenKind::String : TokenKind::QuotedName, begin);
            return true;
        }
        char quote = at(p);
        bool string_quote = quote == '\'' || (quote == '"' && double_quote_is_string());
        if (!string_quote) return false;
        bool known = prefix == "x" || prefix == "b" || prefix == "n" || prefix == "e" ||
                     (dialect == Dialect::Databricks && prefix == "r");
        if (!known) return false;
        // In `r'a\'` the backslash is plain content and the second quote closes the string; in
        // `e'a\'` that quote is escaped and the string goes on.
        bool backslash = prefix == "e" || (backslash_strings() && prefix != "r");
        auto closed = skip_quoted(quote, backslash, begin);
        if (!closed) return std::unexpected(closed.error());
        push(TokenKind::String, begin);
        return true;
    }

    // PostgreSQL reads a run of operator characters as one operator (user-defined ones such as
    // `~<~` included), cut before a `--` or `/*` in it. A longer run that ends in `+` or `-` drops
    // those ends unless it also holds a sign-keeping character: `=-1` is `=` and `-1`, `2^-1` is
    // `^-` and `1`, as PostgreSQL reads them.
    void scan_postgres_operator() {
        std::size_t begin = p;
        std::size_t end = p;
        while (is_postgres_operator_char(at(end))) ++end;
        std::string_view run = text.substr(begin, end - begin);
        // `npos` is the largest value, so the minimum is the earlier comment start, if there is
        // one. It can't be 0, as `scan_one` takes comments before symbols, so the run never
        // becomes empty.
        std::size_t comment = std::min(run.find("--"), run.find("/*"));
        if (comment != std::string_view::npos) run = run.substr(0, comment);
        // `*-` becomes `*`, and `+-` becomes `+`: at least one character stays, so the scan moves
        // on.
        if (run.size() > 1 && (run.back() == '+' || run.back() == '-') &&
            run.find_first_of(sign_keeping_operator_chars) == std::string_view::npos) {
            while (run.size() > 1 && (run.back() == '+' || run.back() == '-')) run.remove_suffix(1);
        }
        // Characters cut from the run are left for the next `scan_one`.
        p = begin + run.size();
        push(TokenKind::Symbol, begin);
    }

    // The last resort of `scan_one`: a character that starts nothing else becomes a symbol of its
    // own, so unknown characters raise no error here.
    void scan_symbol() {
        if (dialect == Dialect::Postgres && is_postgres_operator_char(text[p])) {
            scan_postgres_operator();
            return;
        }
        std::string_view rest = text.substr(p);
        for (std::string_view symbol : multi_char_symbols) {
            if (rest.starts_with(symbol)) {
                std::size_t begin = p;
                p += symbol.size();
                push(TokenKind::Symbol, begin);
                return;
            }
        }
        std::size_t begin = p++;
        push(TokenKind::Symbol, begin);
    }

    std::expected<void, SyntaxError> scan_one() {
        char c = text[p];
        std::size_t begin = p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++p;
            return {};
        }
        if (c == '-' && at(p + 1) == '-') {
            // The newline itself is left for the whitespace test; a comment on the last line runs
            // to the end of the text.
            std::size_t line_end = text.find('\n', p);
            p = line_end == std::string_view::npos ? text.size() : line_end;
            return {};
        }
        if (c == '/' && at(p + 1) == '*') return skip_block_comment();
        if (c == '\'' || (c == '"' && double_quote_is_string())) {
            auto closed = skip_quoted(c, backslash_strings(), begin);
            if (!closed) return closed;
            push(TokenKind::String, begin);
            return {};
        }
        if (c == '"' || (c == '`' && backquote_names())) {
            auto closed = skip_quoted(c, false, begin);
            if (!closed) return closed;
            push(TokenKind::QuotedName, begin);
            return {};
        }
        if (c == '$') {
            if (dollar_quotes()) {
                auto string = try_dollar_string();
                if (!string) return std::unexpected(string.error());
                if (*string) return {};
            }
            // The name after `$` ends at the next `$`, although a word may contain one.
            if (is_digit(at(p + 1)) || ((dialect == Dialect::DuckDb) && is_word_start(at(p + 1)))) {
                ++p;
                while (is_word_char(at(p)) && at(p) != '$') ++p;
                push(TokenKind::Parameter, begin);
                return {};
            }
        }
        // In PostgreSQL `?` is an operator character (jsonb's `?`); the parser still reads a lone
        // `?` where a value stands as a parameter.
        if (c == '?' && dialect != Dialect::Postgres && at(p + 1) != '|' && at(p + 1) != '&') {
            ++p;
            push(TokenKind::Parameter, begin);
            return {};
        }
        if (is_digit(c) || (c == '.' && is_digit(at(p + 1)))) {
            scan_number();
            return {};
        }
        if (is_word_start(c)) {
            while (is_word_char(at(p))) ++p;
            // The whole word is read before the quote is looked at: `date'2020'` has no known
            // prefix and gives a word, then a string.
            auto prefixed = try_prefixed_string(begin);
            if (!prefixed) return std::unexpected(prefixed.error());
            if (!*prefixed) push(TokenKind::Word, begin);
            return {};
        }
        scan_symbol();
        return {};
    }
};

}  // namespace

bool is_postgres_operator_char(char c) { return postgres_operator_chars.find(c) != std::string_view::npos; }

// The tokens hold offsets only, so the caller needs the same text to read their spelling.
std::expected<std::vector<Token>, SyntaxError> tokenize(std::string_view text, Dialect dialect) {
    Scanner scanner{text, dialect, 0, {}};
    // A guess of one token for four characters, to spare reallocations: 40 characters reserve 11.
    // More tokens still fit, as the vector grows.
    scanner.tokens.reserve(text.size() / 4 + 1);
    while (scanner.p < text.size()) {
        auto step = scanner.scan_one();
        if (!step) return std::unexpected(step.error());
    }
    // The empty End token is there even for empty text, so a successful result has at least one
    // token.
    scanner.tokens.push_back({TokenKind::End, text.size(), text.size()});
    // A member of a local is not moved by a plain `return`, so without the `std::move` the vector
    // would be copied.
    return std::move(scanner.tokens);
}

}  // namespace sql
