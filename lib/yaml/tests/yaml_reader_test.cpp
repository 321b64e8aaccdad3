/*
 * Feeds small YAML texts to yaml::parse and checks the trees, positions, limits and error messages
 * that come back. Table-driven tests go through read(), which turns either outcome into one
 * string: shape() draws a parsed tree, and a failure becomes its message after "error: ". Tests
 * about positions, kept text or shared storage hold the parsed node and look into it directly.
 * Each test builds its own input and limits, so they share no state and can run in any order.
 * Where a message is compared whole, a changed word, line or column in the reader fails the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <fmt/format.h>

#include "lib/yaml/reader.h"

namespace {

// A one-line picture of a tree: u5 unsigned, i-5 signed, f1.5 float, "s" string, ~ null.
std::string shape(const yaml::Node& node) {
    switch (node.kind) {
        case yaml::Kind::null:
            return "~";
        case yaml::Kind::boolean:
            return node.boolean ? "true" : "false";
        case yaml::Kind::signed_integer:
            return fmt::format("i{}", node.signed_integer);
        case yaml::Kind::unsigned_integer:
            return fmt::format("u{}", node.unsigned_integer);
        case yaml::Kind::floating:
            return fmt::format("f{}", node.floating);
        case yaml::Kind::string:
            return fmt::format("\"{}\"", node.text);
        case yaml::Kind::list: {
            std::string out = "[";
            // The opening bracket already counts as one character, so a size above 1 means that an
            // item has been written and a separator is due.
            for (const auto& item : node.items) out += (out.size() > 1 ? ", " : "") + shape(item);
            return out + "]";
        }
        case yaml::Kind::map: {
            std::string out = "{";
            for (const auto& e : node.entries) {
                // A key is drawn as its bare text, not through shape(), so `1` and `'1'` look the
                // same as keys, while a value shows its kind.
                out += (out.size() > 1 ? ", " : "") + e.key.text + ": " + shape(e.value);
            }
            return out + "}";
        }
    }
    // Reached only by a kind outside the cases above, since each of them returns.
    return "?";
}

// Strings are quoted by shape(), so a document that is itself the text `error: x` comes back in
// quotes and can't pass for a failure.
std::string read(const std::string& text, const yaml::Limits& limits = {}) {
    auto node = yaml::parse(text, limits);
    if (!node) return "error: " + node.error().text();
    return shape(*node);
}

TEST(YamlReader, ResolvesPlainScalarsByTheProgramsOwnRules) {
    // The pairs probe the edges of each rule. 18446744073709551615 is the largest 64-bit unsigned
    // value, and one more turns into a float. `-0` is a signed integer and loses its sign, while
    // `-1e-400` is a float and keeps it. Size is judged by the whole number, not by its exponent:
    // `1000e306` is 1e309 and overflows, yet `0.001e311` is 1e308 and stays finite.
    const std::pair<const char*, const char*> cases[] = {
        {"true", "true"},
        {"TRUE", "true"},
        {"False", "false"},
        {"yes", "\"yes\""},
        {"off", "\"off\""},
        {"07:00", "\"07:00\""},
        {"0755", "\"0755\""},
        {"2027-01-01", "\"2027-01-01\""},
        {"1_000", "\"1_000\""},
        {"0x1F", "\"0x1F\""},
        {"5", "u5"},
        {"-5", "i-5"},
        {"+5", "u5"},
        {"-0", "i0"},
        {"0", "u0"},
        {"3.0", "f3"},
        {"1.5", "f1.5"},
        {".5", "f0.5"},
        {"1e3", "f1000"},
        {"-2.5E-1", "f-0.25"},
        {".inf", "finf"},
        {"-.Inf", "f-inf"},
        {".NaN", "fnan"},
        {".nAn", "\".nAn\""},
        {"~", "~"},
        {"null", "~"},
        {"NULL", "~"},
        {"nil", "\"nil\""},
        {"\"5\"", "\"5\""},
        {"'true'", "\"true\""},
        {"!!str 5", "\"5\""},
        {"! 5", "\"5\""},
        {"18446744073709551615", "u18446744073709551615"},
        {"18446744073709551616", "f1.8446744073709552e+19"},
        // Past the double range: infinities, and zeros below its smallest step, with their signs.
        {"1e400", "finf"},
        {"-1e400", "f-inf"},
        {"+0.0001e313", "finf"},
        {"1000e306", "finf"},
        {"1e99999999999999999999", "finf"},
        {"1e-400", "f0"},
        {"-1e-400", "f-0"},
        {"1000e-327", "f0"},
        {"0.001e311", "f1e+308"},
        {"-9223372036854775808", "i-9223372036854775808"},
        {"1.", "f1"},
        {"1.2.3", "\"1.2.3\""},
        {"1e", "\"1e\""},
    };
    for (const auto& [text, expected] : cases) {
        // Each scalar is read as the value of a one-entry map, so `5` is parsed from `v: 5` and
        // must be drawn as `{v: u5}`.
        EXPECT_EQ(read(std::string("v: ") + text), std::string("{v: ") + expected + "}") << text;
    }
    // A 1 with 400 zeros has the value of 1e400 but no exponent or point, so it checks that plain
    // digits too long for an integer also end as a signed infinity.
    const std::string digits = "1" + std::string(400, '0');
    EXPECT_EQ(read("v: " + digits), "{v: finf}");
    EXPECT_EQ(read("v: -" + digits), "{v: f-inf}");
}

TEST(YamlReader, KeepsTheTextOfPlainScalars) {
    // The text survives resolution: `1.10` keeps its last zero and `TRUE` its case, although both
    // become typed values. For `'q'` the text is the content without its quotes.
    auto node = yaml::parse("[0123, 1.10, 1e3, TRUE, ~, 'q']");
    ASSERT_TRUE(node);
    std::string texts;
    for (const auto& item : node->items) texts += item.text + "|";
    EXPECT_EQ(texts, "0123|1.10|1e3|TRUE|~|q|");
}

TEST(YamlReader, GivesLinesAndColumnsFromOne) {
    auto node = yaml::parse("a:\n  - x\n  - {b: 2}\n");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->line, 1u);
    EXPECT_EQ(node->column, 1u);
    const auto& list = node->entries[0].value;
    EXPECT_EQ(node->entries[0].key.line, 1u);
    EXPECT_EQ(list.items[0].line, 2u);
    EXPECT_EQ(list.items[0].column, 5u);
    const auto& inner = list.items[1];
    EXPECT_EQ(inner.entries[0].key.line, 3u);
    EXPECT_EQ(inner.entries[0].value.column, 9u);
}

TEST(YamlReader, ResolvesMergeKeys) {
    // Merged entries take the place of the `<<` key, which fixes the expected order. In the second
    // case `<<` stands between `n` and `r`; `s` comes in there, and the merged `r` is dropped
    // because the map writes its own, giving n, s, r.
    const std::pair<const char*, const char*> cases[] = {
        {"b: &b {r: 3}\nj:\n  <<: *b\n  n: a\n", "{b: {r: u3}, j: {r: u3, n: \"a\"}}"},
        // Keys written in the map win, wherever they stand; earlier merged maps win.
        {"a: &a {r: 1, s: 1}\nj: {n: 0, <<: *a, r: 2}", "{a: {r: u1, s: u1}, j: {n: u0, s: u1, r: u2}}"},
        {"j: {<<: [{r: 1}, {r: 2, s: 2}]}", "{j: {r: u1, s: u2}}"},
        {"j: {<<: {}}", "{j: {}}"},
        // Only a plain `<<` merges.
        {"j: {'<<': 5}", "{j: {<<: u5}}"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
    // In all four texts the value of `<<` begins at column 9, so one message fits them all. For
    // `[{a: 1}, 2]` this means the error points at the list and not at its bad item.
    const char* bad[] = {"j: {<<: 5}", "j: {<<: [{a: 1}, 2]}", "j: {<<: [a]}", "j: {<<: ~}"};
    for (const char* text : bad) {
        EXPECT_EQ(read(text),
                  "error: invalid YAML merge key (`<<`): `<<` must be a map or a list "
                  "of maps at line 1, column 9")
            << text;
    }
}

TEST(YamlReader, RefusesDuplicateKeysAtTheSecondKey) {
    EXPECT_EQ(read("a: 1\nb: 2\na: 3\n"), "error: duplicate key `a` at line 3, column 1");
    // Keys are compared by their text after unquoting, so a plain `a` and a quoted `'a'` collide.
    EXPECT_EQ(read("{a: 1, 'a': 2}"), "error: duplicate key `a` at line 1, column 8");
    // A large map takes the hashed path.
    std::string text;
    for (int i = 0; i < 40; ++i) text += fmt::format("k{}: {}\n", i, i);
    EXPECT_EQ(read(text + "k7: 1\n"), "error: duplicate key `k7` at line 41, column 1");
    // A second `<<` is refused even though the two merged maps have no key in common; several maps
    // have to be merged through one list.
    EXPECT_EQ(read("{<<: {a: 1}, <<: {b: 1}}"), "error: duplicate key `<<` at line 1, column 14");
    // A merged key written again is no duplicate.
    EXPECT_EQ(read("b: &b {r: 3}\nj: {<<: *b, r: 4}"), "{b: {r: u3}, j: {r: u4}}");
}

TEST(YamlReader, ReadsExactlyOneDocument) {
    EXPECT_EQ(read("a: 1\n---\nb: 2\n"),
              "error: found a second document; a file holds exactly "
              "one document at line 2, column 1");
    // Start and end markers around a single document are accepted; only the start of another
    // document is refused.
    EXPECT_EQ(read("--- \na: 1\n...\n"), "{a: u1}");
    // A text without any content reads as null and not as an error, so callers have to expect a
    // null root.
    EXPECT_EQ(read("# only a comment\n"), "~");
    EXPECT_EQ(read(""), "~");
}

TEST(YamlReader, RefusesKeysThatAreNotText) {
    EXPECT_EQ(read("? [a, b]\n: 1\n"), "error: map keys must be text at line 1, column 3");
    EXPECT_EQ(read("? {a: 1}\n: 1\n"), "error: map keys must be text at line 1, column 3");
    // What counts is the node an alias stands for: an aliased scalar may be a key, an aliased list
    // may not, and the error then points at the alias rather than at the anchor.
    EXPECT_EQ(read("a: &k key\n*k : 2\n"), "{a: \"key\", key: u2}");
    EXPECT_EQ(read("a: &k [1]\n*k : 2\n"), "error: map keys must be text at line 2, column 1");
    // Keys that would resolve to a number or null as values are still accepted, under the text
    // they were written with.
    EXPECT_EQ(read("1: a\n~: b\n"), "{1: \"a\", ~: \"b\"}");
}

TEST(YamlReader, ResolvesAliasesAndRefusesUnknownOnes) {
    EXPECT_EQ(read("a: &x [1, {b: 2}]\nc: *x\n"), "{a: [u1, {b: u2}], c: [u1, {b: u2}]}");
    EXPECT_EQ(read("a: *x\n"),
              "error: alias `*x` names no anchor defined before it at line 1, "
              "column 4");
    EXPECT_EQ(read("a: !custom 1\n"), "error: unsupported tag `!custom` at line 1, column 4");
}

TEST(YamlReader, AnAliasSharesWhatItRepeatsUntilOnePlaceChanges) {
    auto node = yaml::parse("a: &x [1, {b: 2}]\nc: *x\nd:\n  <<: {e: *x}\n");
    ASSERT_TRUE(node);
    // These views are const so that looking at the tree goes through const access; the changes
    // further down go through the non-const node.
    const yaml::Node& anchored = std::as_const(*node).entries[0].value;
    const yaml::Node& alias = std::as_const(*node).entries[1].value;
    // Compares addresses, not contents: the repeated map must be the very same object in both
    // places, not an equal copy.
    EXPECT_EQ(&alias.items[1], &anchored.items[1]);
    // The alias stands at its own place; what it repeats keeps the lines it was written at.
    EXPECT_EQ(alias.line, 2u);
    EXPECT_EQ(alias.column, 4u);
    EXPECT_EQ(alias.items[1].line, 1u);

    yaml::Node changed;
    changed.kind = yaml::Kind::string;
    changed.text = "changed";
    // The write goes through `c` alone. The list under `a` and the one merged into `d` come from
    // the same anchor and must still show `b` as 2.
    node->entries[1].value.items[1].entries[0].value = changed;
    // A default-made node is null, which is the `~` at the end of the list under `d`.
    node->entries[2].value.entries[0].value.items.push_back(yaml::Node{});
    EXPECT_EQ(shape(*node), "{a: [u1, {b: u2}], c: [u1, {b: \"changed\"}], d: {e: [u1, {b: u2}, ~]}}");
}

TEST(YamlReader, SharedAliasesReadAsCopiesWouldUnderMergesAndNesting) {
    // Each expected tree is what writing the anchored text out in full at every alias would give.
    // In the second case `o` merges `m` before `d`, so `y` is 2 from `m` and not 1 from `d`, while
    // its own `x: 3` replaces both merged ones.
    const std::pair<const char*, const char*> cases[] = {
        // An aliased map merged in, its keys overridden by the map that merges it.
        {"b: &b {r: 1, s: {t: 2}}\nj: {<<: *b, r: 2}\nk: *b\n",
         "{b: {r: u1, s: {t: u2}}, j: {s: {t: u2}, r: u2}, k: {r: u1, s: {t: u2}}}"},
        // An anchored map that merges another one, then aliased and merged again.
        {"d: &d {x: 1, y: 1}\nm: &m {<<: *d, y: 2}\nn: *m\no: {<<: [*m, *d], x: 3}\n",
         "{d: {x: u1, y: u1}, m: {x: u1, y: u2}, n: {x: u1, y: u2}, o: {y: u2, x: u3}}"},
        // Aliases inside an anchored tree, repeated by an alias of it.
        {"a: &a [1]\nb: &b [*a, {c: *a}]\nc: [*b, *b]\n",
         "{a: [u1], b: [[u1], {c: [u1]}], c: [[[u1], {c: [u1]}], [[u1], {c: [u1]}]]}"},
        // An anchor defined again: the aliases before it keep the first tree.
        {"a: &x [1]\nb: *x\nc: &x [2]\nd: *x\n", "{a: [u1], b: [u1], c: [u2], d: [u2]}"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(YamlReader, AChangeThroughANestedAliasLeavesEveryOtherPlace) {
    auto node = yaml::parse("a: &a [1, 2]\nb: &b [*a, {c: *a}]\nc: [*b, *b]\nd: {<<: {e: *b}}\n");
    ASSERT_TRUE(node);
    // This is the second `*b` in `c`. Its two inner lists both go back to the anchor `a`, so the
    // sharing to be undone is two aliases deep.
    yaml::Node& second_copy = node->entries[2].value.items[1];
    // Only the number is set and the kind stays unsigned, hence `u9`. The first inner list, from
    // the same anchor, must keep its 1.
    second_copy.items[1].entries[0].value.items[0].unsigned_integer = 9;
    // Shortens the other inner list to `[u1]`, so that the two uses of `a` within one copy of `b`
    // now differ from each other as well.
    second_copy.items[0].items.pop_back();
    node->entries[3].value.entries[0].value.items.push_back(yaml::Node{});
    EXPECT_EQ(shape(*node),
              "{a: [u1, u2], b: [[u1, u2], {c: [u1, u2]}], "
              "c: [[[u1, u2], {c: [u1, u2]}], [[u1], {c: [u9, u2]}]], "
              "d: {e: [[u1, u2], {c: [u1, u2]}, ~]}}");
}

TEST(YamlReader, AnAliasedNodeKeepsWhereEachPartWasWritten) {
    auto node = yaml::parse("a: &a [x]\nb: &b\n  - y\n  - *a\nc: *b\nj:\n  <<: {k: *b}\n");
    ASSERT_TRUE(node);
    const yaml::Node& root = std::as_const(*node);
    const yaml::Node& c = root.entries[2].value;
    // The alias itself stands where it is written; the alias inside its anchor where that one is.
    EXPECT_EQ(c.line, 5u);
    EXPECT_EQ(c.column, 4u);
    EXPECT_EQ(c.items[0].line, 3u);
    EXPECT_EQ(c.items[1].line, 4u);
    EXPECT_EQ(c.items[1].column, 5u);
    EXPECT_EQ(c.items[1].items[0].line, 1u);
    // A merged entry keeps the line of its key in the merged map.
    const yaml::Entry& merged = root.entries[3].value.entries[0];
    // Entry 0 of `j` is `k`, since the merged entry has replaced `<<`.
    EXPECT_EQ(merged.key.line, 7u);
    EXPECT_EQ(merged.value.line, 7u);
    EXPECT_EQ(merged.value.items[1].line, 4u);

    // What an alias cannot be is reported at the alias.
    const std::pair<const char*, const char*> errors[] = {
        {"s: &s 5\nj:\n  <<: *s\n",
         "error: invalid YAML merge key (`<<`): `<<` must be a map or a list of maps at line 3, column 7"},
        {"l: &l [1]\nm: {x: 1,\n  *l : 2}\n", "error: map keys must be text at line 3, column 3"},
        {"a: &a {b: 1}\nc:\n  <<: [*a, *a]\n  <<: *a\n", "error: duplicate key `<<` at line 4, column 3"},
    };
    for (const auto& [text, expected] : errors) EXPECT_EQ(read(text), expected) << text;
}

// For a depth of 2 this gives `[[]]`: the innermost list is empty, so the depth equals the number
// of opening brackets.
std::string nested_lists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(YamlReader, LimitsNestingDepth) {
    EXPECT_EQ(read(nested_lists(64)).substr(0, 3), "[[[");
    // The 65th opening bracket is the first one too deep, and it stands at column 65.
    EXPECT_EQ(read(nested_lists(65)),
              "error: lists and maps are nested more than 64 levels deep at line 1, column 65");
    // An alias may not carry a tree deeper than the limit either.
    const std::string deep = "a: &d " + nested_lists(63) + "\nb: [*d]\n";
    // Under `a` the tree just fits: the root map and 63 lists make 64 levels. Under `b` one more
    // list encloses it, which makes 65, and the error is placed at the alias that brings the tree
    // in.
    EXPECT_EQ(read(deep),
              "error: lists and maps are nested more than 64 levels deep at line 2, "
              "column 5");
}

TEST(YamlReader, LimitsNodesAfterExpansion) {
    std::string items;
    items.reserve(250'000 * 2);
    // The enclosing list is a node too, so 249,999 items reach the limit of 250,000 exactly.
    for (int i = 0; i < 249'999; ++i) items += "1,";
    EXPECT_EQ(read("[" + items + "]").substr(0, 4), "[u1,");
    // One bracket and 249,999 items of two characters take up 499,999 columns, so the item too
    // many stands at column 500,000.
    EXPECT_EQ(read("[" + items + "1,]"),
              "error: the document has more than 250000 nodes at line 1, column 500000");
    yaml::Limits small;
    // As written, the text has at most nine nodes even with its keys counted. It passes ten only
    // because `*a` counts as the list and the four items it repeats.
    small.nodes = 10;
    EXPECT_EQ(read("a: &a [1, 2, 3, 4]\nb: *a\n", small),
              "error: the document has more than 10 nodes at line 2, column 4");
}

TEST(YamlReader, StopsAnAliasBombEarly) {
    // Each of the eight lines added below repeats the line before it ten times, so `i` would stand
    // for 10^9 scalars from a text of a few hundred bytes. With only 80 aliases, the text stays
    // under the limit on aliases per anchor, so the limits on expansion have to stop it.
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'i'; ++c) {
        // The letter before `c` is the anchor defined on the line above.
        const char p = c - 1;
        bomb += fmt::format("{}: &{} [*{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}]\n", c, c,
                            fmt::arg("p", p));
    }
    const std::string result = read(bomb);
    // Either limit may be the one that ends the expansion; the test only asks that one of them
    // does.
    EXPECT_TRUE(result.starts_with("error: expanding aliases replays more than 1000000 events") ||
                result.starts_with("error: the document has more than 250000 nodes"))
        << result;
}

TEST(YamlReader, LimitsAliasesPerAnchor) {
    std::string aliases;
    for (int i = 0; i < 99; ++i) aliases += "*a,";
    // 99 aliases of one anchor are fine; the 100th is more than ten per anchor.
    EXPECT_EQ(read("[&a 1," + aliases + "]").substr(0, 4), "[u1,");
    // The opening `[&a 1,` takes 6 columns and the 99 aliases 297 more, so the 100th alias stands
    // at column 304.
    EXPECT_EQ(read("[&a 1," + aliases + "*a]"),
              "error: the text has more than 10 aliases for each anchor at line 1, column 304");
    std::string anchors;
    for (int i = 0; i < 10; ++i) anchors += fmt::format("&a{} {},", i, i);
    std::string many;
    // All 100 aliases name `a0`, yet they pass: the ratio is taken over all ten anchors of the
    // text, not for the one that is repeated.
    for (int i = 0; i < 100; ++i) many += "*a0,";
    EXPECT_EQ(read("[" + anchors + many + "]").substr(0, 4), "[u0,");
}

TEST(YamlReader, LimitsExpansionNesting) {
    yaml::Limits limits;
    // Expanding `*b` leads to `*a`, which is two levels and allowed. In the second text `*c` leads
    // to `*b` and then to `*a`, a third level.
    limits.expansion_nesting = 2;
    EXPECT_EQ(read("a: &a [1]\nb: &b [*a]\nc: [*b]\n", limits).substr(0, 4), "{a: ");
    EXPECT_EQ(read("a: &a [1]\nb: &b [*a]\nc: &c [*b]\nd: *c\n", limits),
              "error: aliases are expanded more than 2 levels deep at line 4, column 4");
}

TEST(YamlReader, LimitsCountsOfTheText) {
    // Takes a pointer to one field of the limits and leaves the others at their defaults, so each
    // case below tests a single limit.
    const auto with = [](auto field, std::uint64_t value) {
        yaml::Limits limits;
        limits.*field = value;
        return limits;
    };
    // Limits are inclusive: `abc` and `def` make 6 bytes and pass at 6, and `# 12345678` is 10
    // bytes with its hash sign and space. A hash sign inside quotes is scalar text and isn't
    // counted as a comment. Events cover more than scalars, which is why `[1, 2]` can exceed 6.
    const struct {
        yaml::Limits limits;
        const char* text;
        const char* expected;
    } cases[] = {
        {with(&yaml::Limits::scalar_bytes, 6), "[abc, def]", "[\"abc\", \"def\"]"},
        {with(&yaml::Limits::scalar_bytes, 5), "[abc, def]",
         "error: the text has more than 5 bytes of scalars at line 1, column 7"},
        {with(&yaml::Limits::comment_bytes, 10), "a: 1 # 12345678\n", "{a: u1}"},
        {with(&yaml::Limits::comment_bytes, 10), "a: 1 # 123456789\nb: 2\n",
         "error: the text has more than 10 bytes of comments at line 2, column 1"},
        {with(&yaml::Limits::comment_bytes, 10), "# é123456789\n",
         "error: the text has more than 10 bytes of comments at line 2, column 1"},
        {with(&yaml::Limits::comment_bytes, 10), "a: '# not a comment, long enough'\n",
         "{a: \"# not a comment, long enough\"}"},
        {with(&yaml::Limits::merge_keys, 1), "[{<<: {a: 1}}, {<<: {b: 1}}]",
         "error: the text has more than 1 merge keys at line 1, column 17"},
        {with(&yaml::Limits::anchors, 1), "[&a 1, &b 2]",
         "error: the text has more than 1 anchors at line 1, column 8"},
        {with(&yaml::Limits::aliases, 1), "[&a 1, *a, *a]",
         "error: the text has more than 1 aliases at line 1, column 12"},
        {with(&yaml::Limits::events, 6), "[1, 2]",
         "error: the text has more than 6 parser events at line 2, column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text, c.limits), c.expected) << c.text;
}

TEST(YamlReader, ReportsParserErrorsWithoutExcerpts) {
    EXPECT_EQ(read("a: [1\n"),
              "error: did not find expected ',' or ']' while parsing a flow sequence at line 2, "
              "column 1");
    EXPECT_EQ(read("a: 1\n b: 2\n"),
              "error: mapping values are not allowed in this context at line 2, column 3");
    // The literal is split because `a` is a hexadecimal digit: written in one piece, it would be
    // taken into the `\xBF` escape.
    EXPECT_EQ(read("\xEF\xBB\xBF"
                   "a: 1\n"),
              "{a: u1}");
    // The byte 0xFF can't begin any UTF-8 sequence. Only the start of the message is compared, so
    // its position is left open.
    EXPECT_TRUE(read("a: \xFF\n").starts_with("error: invalid leading UTF-8 octet"));
}

}  // namespace
