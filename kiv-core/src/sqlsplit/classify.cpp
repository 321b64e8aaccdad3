/*
 * Tells queries and temporary-object creations from other SQL by the first words alone, without
 * parsing. Leading comments and parentheses are dropped, then a few words are cut out and
 * lower-cased to be compared with keywords.
 */
#include <array>
#include <string>

#include "kiv-core/src/sqlsplit/comments.h"
#include "kiv-core/src/sqlsplit/statements.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

// The longest form tested, `create or replace temp table`, has five words.
constexpr std::size_t max_words = 5;

struct Words {
    std::array<std::string, max_words> items;
    std::size_t count = 0;

    // An index past the last word gives false, so callers needn't check the length. The test for
    // an empty `b` matters because a lone `(` is stored as an empty word, which an unused second
    // choice would otherwise match.
    bool is(std::size_t i, std::string_view a, std::string_view b = {}) const {
        return i < count && (items[i] == a || (!b.empty() && items[i] == b));
    }
};

// A word ends at its first `(` after the leading ones, so that a call-like `select(1)` reads as
// `select`.
std::string prepare_word(std::string_view word) {
    while (!word.empty() && word.front() == '(') word.remove_prefix(1);
    word = word.substr(0, word.find('('));
    std::string out(word);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The first five words, split at runs of white space, each cut as above and ASCII lower-cased.
Words lowercase_words(std::string_view text) {
    Words words;
    std::size_t p = 0;
    while (words.count < max_words) {
        while (std::size_t n = text::white_space_length_at(text, p)) p += n;
        if (p >= text.size()) break;
        std::size_t start = p;
        while (p < text.size() && text::white_space_length_at(text, p) == 0) ++p;
        words.items[words.count++] = prepare_word(text.substr(start, p - start));
    }
    return words;
}

// Takes parentheses and white space in any mix, so `( ( select 1` starts at `select`; otherwise
// the first word would be an empty one.
std::string_view skip_open_parens(std::string_view text) {
    std::size_t p = 0;
    for (;;) {
        if (p < text.size() && text[p] == '(') {
            ++p;
        } else if (std::size_t n = text::white_space_length_at(text, p)) {
            p += n;
        } else {
            return text.substr(p);
        }
    }
}

}  // namespace

StatementKind classify_statement(std::string_view text) {
    Words words = lowercase_words(skip_open_parens(strip_leading_comments(text)));
    if (words.count == 0) return StatementKind::Other;
    if (words.is(0, "select", "with")) return StatementKind::Query;
    if (!words.is(0, "create")) return StatementKind::Other;
    std::size_t i = 1;
    // For `create or replace temp view v` the test moves to words 3 and 4; for `create temp view
    // v` it stays at 1 and 2. A plain `create table t` ends as `Other`.
    if (words.count >= 3 && words.is(1, "or") && words.is(2, "replace")) i = 3;
    if (words.is(i, "temp", "temporary") && words.is(i + 1, "table", "view")) {
        return StatementKind::CreateTemp;
    }
    return StatementKind::Other;
}

}  // namespace kiv
