/*
 * Splits SQL text at its semicolons in one pass from left to right. Quoted runs, dollar-quoted
 * runs and comments are jumped over whole, so a semicolon inside them splits nothing. Each piece
 * is trimmed, dropped if it holds no SQL, and stored with the line it starts on. The views point
 * into the given text, which must outlive them; the other form copies.
 */
#include <algorithm>

#include "kiv-core/src/sqlsplit/comments.h"
#include "kiv-core/src/sqlsplit/statements.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

bool is_tag_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_tag_char(char c) { return is_tag_start(c) || (c >= '0' && c <= '9'); }

// The end of the quoted run opened at `pos`; a doubled quote stands for one inside the run.
std::size_t skip_quoted(std::string_view text, std::size_t pos) {
    char quote = text[pos];
    std::size_t p = pos + 1;
    for (;;) {
        p = text.find(quote, p);
        // An unclosed quote takes the rest of the text, semicolons included.
        if (p == std::string_view::npos) return text.size();
        // In `'it''s'` the quote at 3 is followed by another, so the search goes on from 5 and
        // ends at 7, just after the last quote.
        if (p + 1 < text.size() && text[p + 1] == quote) {
            p += 2;
            continue;
        }
        return p + 1;
    }
}

// The end of the dollar-quoted run opened at `pos`, or `pos` itself when no delimiter starts there.
std::size_t skip_dollar_quoted(std::string_view text, std::size_t pos) {
    std::size_t p = pos + 1;
    if (p >= text.size()) return pos;
    if (text[p] != '$') {
        // A tag can't start with a digit, so `$1` is no delimiter and is passed over as plain
        // text.
        if (!is_tag_start(text[p])) return pos;
        while (p < text.size() && is_tag_char(text[p])) ++p;
        if (p >= text.size() || text[p] != '$') return pos;
    }
    // The delimiter includes both dollar signs, and only the same one closes the run: in `$fn$ a;
    // $$ b $fn$` the inner `$$` is content.
    std::string_view delimiter = text.substr(pos, p + 1 - pos);
    std::size_t close = text.find(delimiter, p + 1);
    if (close == std::string_view::npos) return text.size();
    return close + delimiter.size();
}

// Counts lines once over the whole text: each call counts only the bytes after the last one.
struct LineCounter {
    std::string_view text;
    std::size_t counted = 0;
    std::size_t line = 1;

    // Positions must never decrease from call to call, as the count runs forward from the last
    // one. Pieces are pushed in text order, which keeps this.
    std::size_t line_at(std::size_t pos) {
        line += static_cast<std::size_t>(std::count(text.begin() + counted, text.begin() + pos, '\n'));
        counted = pos;
        return line;
    }
};

void push_statement(std::string_view text, std::size_t start, std::size_t end, LineCounter& lines,
                    std::vector<StatementView>& list) {
    std::string_view piece = text.substr(start, end - start);
    std::string_view trimmed = text::trim_white_space(piece);
    if (trimmed.empty()) return;
    // A piece of comments alone is no statement, but comments before real SQL stay in the stored
    // view.
    if (strip_leading_comments(trimmed).empty()) return;
    std::size_t first = static_cast<std::size_t>(trimmed.data() - text.data());
    list.push_back(StatementView{trimmed, lines.line_at(first)});
}

}  // namespace

std::vector<StatementView> split_statement_views(std::string_view text) {
    std::vector<StatementView> list;
    LineCounter lines{text};
    std::size_t s = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        char c = text[p];
        char next = p + 1 < text.size() ? text[p + 1] : '\0';
        if (c == '\'' || c == '"' || c == '`') {
            p = skip_quoted(text, p);
        } else if (c == '$') {
            std::size_t end = skip_dollar_quoted(text, p);
            // An unchanged position means no delimiter; stepping over the `$` keeps the loop
            // moving.
            p = end == p ? p + 1 : end;
        } else if (c == '-' && next == '-') {
            std::size_t line_end = text.find('\n', p + 2);
            p = line_end == std::string_view::npos ? text.size() : line_end;
        } else if (c == '/' && next == '*') {
            p = skip_block_comment(text, p).end;
        } else if (c == ';') {
            push_statement(text, s, p, lines, list);
            // The semicolon belongs to neither statement.
            s = ++p;
        } else {
            ++p;
        }
    }
    // The last statement needs no semicolon; if nothing but white space or comments is left, it is
    // dropped.
    push_statement(text, s, text.size(), lines, list);
    return list;
}

std::vector<Statement> split_statements(std::string_view text) {
    std::vector<Statement> list;
    for (const StatementView& view : split_statement_views(text))
        list.push_back(Statement{std::string(view.sql), view.line});
    return list;
}

}  // namespace kiv
