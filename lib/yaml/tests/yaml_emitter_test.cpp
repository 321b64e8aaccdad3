/*
 * Checks the exact text the emitter writes, and for several inputs reads it back with the parser
 * to see that kinds and values survive. Two small builders make the node trees, so a test can
 * state its input as nested braces. The expected strings fix indentation and quoting too, so a
 * change of layout shows up here even where the parser would still accept the result.
 */
#include "lib/yaml/emitter.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/yaml/reader.h"
#include "lib/yaml/scalar.h"

namespace {

// Keeps the entries in the order given, duplicates included; the exact output and the lookups by
// index rely on that order.
yaml::Node map_node(std::vector<std::pair<std::string, yaml::Node>> entries) {
    yaml::Node node;
    node.kind = yaml::Kind::map;
    for (auto& [key, value] : entries) node.entries.push_back({{key, 0}, std::move(value)});
    return node;
}

yaml::Node list_node(std::vector<yaml::Node> items) {
    yaml::Node node;
    node.kind = yaml::Kind::list;
    node.items = std::move(items);
    return node;
}

TEST(YamlEmitter, QuotesEveryTextThatAnyResolverWouldNotReadBackAsItself) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The first rows stay plain: the long hex row starts with digits, yet its letters keep it from
    // being a number. `yes`, `07:00` and `1_000` are strings to this reader but booleans or
    // numbers to YAML 1.1 ones, so they are quoted too. The long row starting `1234e` is digits
    // around one `e`, which would read back as infinity. The nul row passes its length, as the
    // text would otherwise end at the nul, and the last row splits its literal so that the `b`
    // isn't taken into the hex escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"1.4.0", "1.4.0"},
        {"v1", "v1"},
        {"source/duckdb", "source/duckdb"},
        {"https://example.com/utils.git", "https://example.com/utils.git"},
        {"github:acme/kiv-duckdb", "github:acme/kiv-duckdb"},
        {"../plugins/office", "../plugins/office"},
        {"0123abcdef0123abcdef0123abcdef0123abcdef", "0123abcdef0123abcdef0123abcdef0123abcdef"},
        {"a#b", "a#b"},
        {"é", "é"},
        {"", "\"\""},
        {"1.0", "\"1.0\""},
        {"2024", "\"2024\""},
        {"0x1F", "\"0x1F\""},
        {"0o17", "\"0o17\""},
        {"1e5", "\"1e5\""},
        {"1_000", "\"1_000\""},
        {"07:00", "\"07:00\""},
        {"-12", "\"-12\""},
        {".5", "\".5\""},
        {".inf", "\".inf\""},
        {"-.Inf", "\"-.Inf\""},
        {".NaN", "\".NaN\""},
        {"1234e5678901234567890123456789012345678", "\"1234e5678901234567890123456789012345678\""},
        {"2024-01-01", "\"2024-01-01\""},
        {"2024-1-1T10:00", "\"2024-1-1T10:00\""},
        {"true", "\"true\""},
        {"FALSE", "\"FALSE\""},
        {"tRUE", "\"tRUE\""},
        {"yes", "\"yes\""},
        {"No", "\"No\""},
        {"on", "\"on\""},
        {"OFF", "\"OFF\""},
        {"y", "\"y\""},
        {"~", "\"~\""},
        {"null", "\"null\""},
        {"<<", "\"<<\""},
        {"=", "\"=\""},
        {"- item", "\"- item\""},
        {"-x", "\"-x\""},
        {"?", "\"?\""},
        {"[a]", "\"[a]\""},
        {"{a}", "\"{a}\""},
        {"*alias", "\"*alias\""},
        {"&anchor", "\"&anchor\""},
        {"!tag", "\"!tag\""},
        {"%TAG", "\"%TAG\""},
        {"@x", "\"@x\""},
        {"`x", "\"`x\""},
        {"'q", "\"'q\""},
        {"\"q", "\"\\\"q\""},
        {"#c", "\"#c\""},
        {"a: b", "\"a: b\""},
        {"a:", "\"a:\""},
        {"a #b", "\"a #b\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"tab\there", "\"tab\\there\""},
        {"two\nlines", "\"two\\nlines\""},
        {"back\\slash", "back\\slash"},
        {"quote \" and \\", "quote \" and \\"},
        {"...", "\"...\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07", "\"bell\\x07\""},
        {"del\x7f", "\"del\\x7F\""},
        {"nel\xc2\x85", "\"nel\\x85\""},
        {"ls\xe2\x80\xa8", "\"ls\\u2028\""},
        {"\xef\xbb\xbf"
         "bom",
         "\"\\uFEFFbom\""},
    };
    for (const auto& c : cases) {
        auto written = yaml::scalar_text(c.text);
        ASSERT_TRUE(written) << c.text;
        EXPECT_EQ(*written, c.written) << c.text;
        // Every text reads back unchanged as a string value and as a key.
        auto document = yaml::emit_block(map_node({{c.text, yaml::string_scalar(c.text)}}));
        ASSERT_TRUE(document) << c.text;
        auto read = yaml::parse(*document);
        ASSERT_TRUE(read) << *document << ": " << read.error().text();
        // This check and the next must stop the test on failure, since the lines after them index
        // the first entry.
        ASSERT_EQ(read->kind, yaml::Kind::map) << *document;
        ASSERT_EQ(read->entries.size(), 1u);
        EXPECT_EQ(read->entries[0].key.text, c.text) << *document;
        // The kind is what shows a missing quote: a plain `1.0` would become a float node that
        // still keeps the text `1.0`.
        EXPECT_EQ(read->entries[0].value.kind, yaml::Kind::string) << *document;
        EXPECT_EQ(read->entries[0].value.text, c.text) << *document;
    }
}

TEST(YamlEmitter, RefusesTextThatIsNotUtf8) {
    // The byte 0xFF occurs nowhere in UTF-8.
    auto written = yaml::scalar_text("bad \xff byte");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "a text that isn't UTF-8 can't be written as YAML");
    // Here 0xC3 opens a two-byte sequence that never gets its second byte. It sits in a key, so a
    // key's failure has to reach the caller as well.
    EXPECT_FALSE(yaml::emit_block(map_node({{"k\xc3", yaml::string_scalar("v")}})));
}

TEST(YamlEmitter, WritesBlockMapsWithListsAtTheirKeysIndentation) {
    yaml::Node document = map_node({
        {"plugins", map_node({{"duckdb", map_node({
                                             {"version", yaml::string_scalar("1.4.0")},
                                             {"provides", list_node({yaml::string_scalar("source/duckdb")})},
                                             {"empty", map_node({})},
                                             {"none", list_node({})},
                                         })}})},
        {"items", list_node({map_node({{"a", yaml::string_scalar("1.0")}, {"b", yaml::string_scalar("x")}}),
                             list_node({yaml::string_scalar("nested")})})},
    });
    auto written = yaml::emit_block(document);
    ASSERT_TRUE(written);
    // A list's dashes stand in the same column as its key, while an item that is itself a filled
    // map or list leaves its dash alone on the line and starts two columns deeper. Empty ones are
    // written as `{}` and `[]`, because a key with nothing after it would read back as null.
    EXPECT_EQ(*written,
              "plugins:\n"
              "  duckdb:\n"
              "    version: 1.4.0\n"
              "    provides:\n"
              "    - source/duckdb\n"
              "    empty: {}\n"
              "    none: []\n"
              "items:\n"
              "-\n"
              "  a: \"1.0\"\n"
              "  b: x\n"
              "-\n"
              "  - nested\n");
    auto read = yaml::parse(*written);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->entries[1].value.items[0].entries[0].value.text, "1.0");
    EXPECT_EQ(read->entries[1].value.items[1].items[0].text, "nested");

    EXPECT_EQ(*yaml::emit_block(map_node({})), "{}\n");
    // A bare scalar can be the whole document, under the same quoting rule.
    EXPECT_EQ(*yaml::emit_block(yaml::string_scalar("yes")), "\"yes\"\n");
}

TEST(YamlEmitter, WritesWholeNumbersAsNumbers) {
    yaml::Node negative;
    negative.kind = yaml::Kind::signed_integer;
    // The smallest signed value can't be written as one literal, because the minus would apply to
    // a number already out of range.
    negative.signed_integer = -9223372036854775807 - 1;
    yaml::Node large;
    large.kind = yaml::Kind::unsigned_integer;
    // The largest unsigned 64-bit value; one more and the reader would fall back to a float.
    large.unsigned_integer = 18446744073709551615u;
    yaml::Node seven;
    seven.kind = yaml::Kind::signed_integer;
    seven.signed_integer = 7;
    seven.text = "007";  // what it was read from plays no part
    auto written = yaml::emit_block(map_node({{"a", negative}, {"b", large}, {"c", seven}}));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, "a: -9223372036854775808\nb: 18446744073709551615\nc: 7\n");
    auto read = yaml::parse(*written);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->entries[0].value.kind, yaml::Kind::signed_integer);
    EXPECT_EQ(read->entries[0].value.signed_integer, negative.signed_integer);
    EXPECT_EQ(read->entries[1].value.kind, yaml::Kind::unsigned_integer);
    EXPECT_EQ(read->entries[1].value.unsigned_integer, large.unsigned_integer);
    // It went in signed and comes back unsigned, as the reader picks the signed kind only for text
    // starting with `-`.
    EXPECT_EQ(read->entries[2].value.unsigned_integer, 7u);
}

}  // namespace
