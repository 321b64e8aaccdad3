#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/sqlsplit/statements.h"

namespace kiv {

void PrintTo(const Statement& s, std::ostream* os) { *os << "{line " << s.line << ": " << s.sql << "}"; }

namespace {

struct SplitCase {
    std::string text;
    std::vector<Statement> expected;
};

TEST(SqlSplit, CutsAtSemicolonsOutsideQuotesAndComments) {
    const std::vector<SplitCase> cases = {
        {"select 1; select 2", {{"select 1", 1}, {"select 2", 1}}},
        {"select 1;\n\nselect 2;", {{"select 1", 1}, {"select 2", 3}}},
        {";", {}},
        {";;", {}},
        {" \t\n ", {}},
        {"-- a\n/* b */ -- c", {}},
        {"select 1;\n-- done\n", {{"select 1", 1}}},
        {"select ';' as a", {{"select ';' as a", 1}}},
        {"select 'it''s; fine'", {{"select 'it''s; fine'", 1}}},
        {"select \"a;b\", `c;d`; x", {{"select \"a;b\", `c;d`", 1}, {"x", 1}}},
        // A backslash escapes nothing: the quote after it closes the run.
        {"select 'a\\'; select 2", {{"select 'a\\'", 1}, {"select 2", 1}}},
        {"select 'a\\' '; select 2", {{"select 'a\\' '; select 2", 1}}},
        {"do $$ begin x; end $$; select 1", {{"do $$ begin x; end $$", 1}, {"select 1", 1}}},
        {"do $fn$ a; $$ b; $fn$; select 1", {{"do $fn$ a; $$ b; $fn$", 1}, {"select 1", 1}}},
        {"select $1; select $2", {{"select $1", 1}, {"select $2", 1}}},
        {"select $a$ x; y", {{"select $a$ x; y", 1}}},
        {"select $A$ x; $a$; y", {{"select $A$ x; $a$; y", 1}}},
        {"select $a x; y", {{"select $a x", 1}, {"y", 1}}},
        {"select $a", {{"select $a", 1}}},
        {"select 1 -- a; b\n; select 2", {{"select 1 -- a; b", 1}, {"select 2", 2}}},
        {"/* a /* b; */ c; */ select 1", {{"/* a /* b; */ c; */ select 1", 1}}},
        {"/*/ x; */ y", {{"/*/ x; */ y", 1}}},
        {"-- note\nselect 1", {{"-- note\nselect 1", 1}}},
        {"\n\n  /* c */\nselect 1", {{"/* c */\nselect 1", 3}}},
        {"select 1 /* open; select 2", {{"select 1 /* open; select 2", 1}}},
        {"select 'open; select 2", {{"select 'open; select 2", 1}}},
        {"select 1 - 2 / 3; y", {{"select 1 - 2 / 3", 1}, {"y", 1}}},
        {"a\r;\rb", {{"a", 1}, {"b", 1}}},
        // Unicode white space is trimmed; the no-break space is U+00A0 and the ideographic one U+3000.
        {"\xC2\xA0select 1\xE3\x80\x80;\xE2\x80\xA8", {{"select 1", 1}}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(split_statements(c.text), c.expected) << c.text;
    }
}

// The views are the same statements, as parts of the text rather than copies of them.
TEST(SqlSplit, ViewsArePartsOfTheText) {
    const std::string text = " select 1 ;\n-- two\nselect 'a;b';\n\n";
    const auto views = split_statement_views(text);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].sql.data(), text.data() + 1);
    EXPECT_EQ(views[0].sql, "select 1");
    EXPECT_EQ(views[1].sql.data(), text.data() + text.find("-- two"));
    EXPECT_EQ(views[1].sql, "-- two\nselect 'a;b'");
    EXPECT_EQ(views[1].line, 2u);
}

TEST(SqlSplit, StripLeadingCommentsGivesASuffixOfTheInput) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  -- a\n  /* b /* c */ */ select 1", "select 1"},
        {"-- only", ""},
        {"/* open", ""},
        {"/* a */", ""},
        {"x", "x"},
        {" -", "-"},
        {"/", "/"},
        {"select /* kept */ 1", "select /* kept */ 1"},
    };
    for (const auto& [text, expected] : cases) {
        std::string_view rest = strip_leading_comments(text);
        EXPECT_EQ(rest, expected) << text;
        EXPECT_EQ(rest.data() + rest.size(), text.data() + text.size()) << text;
    }
}

}  // namespace
}  // namespace kiv
