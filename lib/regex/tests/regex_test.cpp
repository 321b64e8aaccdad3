/*
 * Runs small tables of patterns and texts through `Regex` and compares the groups, error texts and
 * outcomes that come back. The walking tests share `all_groups`, which goes through
 * `compile_fixed`; the limit test uses `compile`, as users' patterns do.
 */
#include "lib/regex/regex.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Copies each group out as a string during the callback, while the match is still valid. An absent
// group becomes "<unset>", which keeps it apart from one that matched empty text. A pattern that
// doesn't compile ends the whole test run.
std::vector<std::string> all_groups(std::string_view pattern, std::string_view text, std::size_t group) {
    std::vector<std::string> found;
    regex::Regex::compile_fixed(pattern).for_each_match(
        text, [&](const regex::Match& m) { found.emplace_back(m.group(group).value_or("<unset>")); });
    return found;
}

TEST(Regex, MatchesDoNotOverlapAndMoveOnAfterEmptyOnes) {
    struct Case {
        std::string_view pattern, text;
        std::size_t group;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The `(` of f is taken by its match, so g directly after it is not found.
        {R"((?:^|[^\w.])([A-Za-z_]\w*)\s*\()", "f(g(1)) h( k(2))", 1, {"f", "h", "k"}},
        {R"(\w+)", "ab cd", 0, {"ab", "cd"}},
        // Unicode word characters, with `^` only at the start of the text.
        {R"((?:^|\W)(\w+))", "élan naïve", 1, {"élan", "naïve"}},
        // Empty matches step over whole characters, never into one.
        {R"(x*)", "éx", 0, {"", "x", ""}},
        {R"((a)|b)", "ab", 1, {"a", "<unset>"}},
        {R"((?s)\{\{.*?\}\})", "{{ a\n}} {{b}}", 0, {"{{ a\n}}", "{{b}}"}},
    };
    for (const Case& c : cases) EXPECT_EQ(all_groups(c.pattern, c.text, c.group), c.expected) << c.pattern;
}

TEST(Regex, InvalidUtf8IsSearchedWithoutFailing) {
    // The literal is split because `\xff` would otherwise take the b as a further hex digit.
    EXPECT_EQ(all_groups(R"(\w+)",
                         "a\xff"
                         "b",
                         0),
              (std::vector<std::string>{"a", "b"}));
}

TEST(Regex, APatternThatDoesNotCompileGivesTheEnginesText) {
    const auto compiled = regex::Regex::compile("a(b");
    ASSERT_FALSE(compiled.has_value());
    // This wording is PCRE2's own, so a library that words it differently fails here.
    EXPECT_EQ(compiled.error(), "missing closing parenthesis");
}

TEST(Regex, SearchWithinLimits) {
    struct Case {
        std::string_view pattern;
        std::string text;
        regex::Outcome expected;
    };
    const std::vector<Case> cases = {
        {"^(?:a|b)$", "a", regex::Outcome::matched},
        {"^(?:a|b)$", "ab", regex::Outcome::not_matched},
        {"^(?:a)$", "a\n", regex::Outcome::not_matched},
        {"^(?:.{3})$", "äöü", regex::Outcome::matched},
        // Backtracks without end: the limit stops it.
        {"^(?:(a|aa)+)$", std::string(60, 'a') + "b", regex::Outcome::limit_reached},
    };
    // The default limits apply. Sixty a's can be split into ones and twos in over two million
    // million ways, far beyond a match limit of one million.
    for (const Case& c : cases) {
        const auto compiled = regex::Regex::compile(c.pattern);
        ASSERT_TRUE(compiled.has_value()) << c.pattern;
        EXPECT_EQ(compiled->search(c.text, {}), c.expected) << c.pattern << " " << c.text;
    }
}

}  // namespace
