/*
 * Checks how nodes of a parsed YAML tree become typed values or errors. A test parses a text,
 * hands a node and a line to a reader, and compares the one-line text that `describe` makes of the
 * result. A strict failure prints as `fail:message@line` and ends the read, while a loose one
 * prints as `error:message|found|line` and is kept in place of the value. The later tests build a
 * small record on top of `read_record` to check key order, captured keys and the line an error
 * gets.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/config/describe.h"

namespace kiv {
namespace {

// A text that doesn't parse is reported as a failure but doesn't stop the test: the caller goes on
// with an empty node, on which `entries.at(0)` in `read_v` throws.
Raw parsed(std::string_view text) {
    auto node = parse_yaml_node(text);
    EXPECT_TRUE(node) << text;
    return node ? std::move(*node) : Raw{};
}

// Reads the value of the document's single key `v` the way a record reads a key's value.
using ValueReader = std::function<std::string(const Raw& value, std::uint64_t key_line)>;

std::string read_v(std::string_view text, const ValueReader& read) {
    const Raw root = parsed(text);
    const RawEntry& entry = root.entries.at(0);
    return read(entry.value, entry.key.line);
}

// Readers return different types; describing the result inside the lambda gives them one
// signature, so they fit in the same table of cases.
template <typename Reader>
ValueReader strict(Reader reader) {
    return [reader](const Raw& node, std::uint64_t line) { return describe(reader(node, line)); };
}

template <typename Reader>
ValueReader loosely(Reader reader) {
    return [reader](const Raw& node, std::uint64_t line) { return describe(loose(node, line, reader)); };
}

// Tables of one, two and three names, because the error words them differently: `fast` alone,
// "`fast` or `slow`", and "one of" followed by a list.
constexpr std::string_view one_name[] = {"fast"};
constexpr std::string_view two_names[] = {"fast", "slow"};
constexpr std::string_view three_names[] = {"auto", "inline", "temp_table"};

// The lambda keeps a reference to the table, so the table must outlive the returned reader; the
// constants above do. A match prints as the position in the table, so "fast" gives 0.
template <std::size_t N>
ValueReader names(const std::string_view (&table)[N]) {
    return strict([&table](const Raw& n, std::uint64_t l) { return name_from_node(n, l, table); });
}

// Binds the item reader, which leaves the `(node, line)` signature that `one_of` and `strict`
// call.
NodeResult<std::vector<std::string>> strings(const Raw& node, std::uint64_t line) {
    return list_from_node(node, line, string_from_node);
}

// When neither form fits, the message is that of the list: the number 5 gives "expected a list,
// found a number", with no word about strings.
NodeResult<OneOf<std::string, std::vector<std::string>>> string_or_list(const Raw& node, std::uint64_t line) {
    return one_of(node, line, string_from_node, strings);
}

TEST(DeReader, WritesTheMismatchMessagesWithTheirLines) {
    const ValueReader text = strict(string_from_node);
    const ValueReader boolean = strict(bool_from_node);
    const ValueReader u64 = strict(u64_from_node);
    // The only optional reader of these four: `~` gives "absent" here, while the `u64` reader
    // fails on it with "unit value".
    const ValueReader u32 = strict(optional_u32_from_node);
    const struct {
        const char* yaml;
        ValueReader read;
        const char* expected;
    } cases[] = {
        {"v: abc", text, R"("abc")"},
        {"v: 5", text, "fail:expected a string, found a number@1"},
        {"v: true", text, "fail:expected a string, found a boolean@1"},
        {"v: 1.5", text, "fail:expected a string, found a number@1"},
        {"v:\n  - a", text, "fail:expected a string, found a list@1"},
        {"v: {}", text, "fail:expected a string, found a map@1"},
        {"v:", text, "fail:expected a string, found nothing@1"},
        {"v: yes", boolean, R"(fail:invalid type: string "yes", expected a boolean@1)"},
        {"v: 1", boolean, "fail:invalid type: integer `1`, expected a boolean@1"},
        // A typed error takes the line of its own node, not the key's.
        {"v:\n  yes", boolean, R"(fail:invalid type: string "yes", expected a boolean@2)"},
        {"v: FALSE", boolean, "false"},
        {"v: 'a\"b\\c\td'", boolean, R"(fail:invalid type: string "a\"b\\c\td", expected a boolean@1)"},
        {"v: 7", u64, "7"},
        {"v: -1", u64, "fail:invalid value: integer `-1`, expected u64@1"},
        {"v: -0", u64, "0"},
        {"v: 1.5", u64, "fail:invalid type: floating point `1.5`, expected u64@1"},
        {"v: 3.0", u64, "fail:invalid type: floating point `3.0`, expected u64@1"},
        {"v: 1e20", u64, "fail:invalid type: floating point `100000000000000000000.0`, expected u64@1"},
        {"v: 1e400", u64, "fail:invalid type: floating point `inf`, expected u64@1"},
        // Whole numbers past 64 bits, which the reader keeps as floats, are named as written.
        {"v: 18446744073709551616", u64,
         "fail:invalid value: integer `18446744073709551616`, expected u64@1"},
        {"v: -9223372036854775809", u32,
         "fail:invalid value: integer `-9223372036854775809`, expected u32@1"},
        {"v: ~", u64, "fail:invalid type: unit value, expected u64@1"},
        {"v: [1]", u64, "fail:invalid type: sequence, expected u64@1"},
        {"v: {a: 1}", u64, "fail:invalid type: map, expected u64@1"},
        {"v: true", u64, "fail:invalid type: boolean `true`, expected u64@1"},
        {"v: 4294967295", u32, "4294967295"},
        {"v: 4294967296", u32, "fail:invalid value: integer `4294967296`, expected u32@1"},
        {"v: -3", u32, "fail:invalid value: integer `-3`, expected u32@1"},
        {"v: ~", u32, "absent"},
        {"v: fast", names(one_name), "0"},
        {"v: Fast", names(one_name), "fail:unknown variant `Fast`, expected `fast`"},
        {"v: x", names(two_names), "fail:unknown variant `x`, expected `fast` or `slow`"},
        {"v: x", names(three_names),
         "fail:unknown variant `x`, expected one of `auto`, `inline`, `temp_table`"},
        {"v: 5", names(three_names), "fail:expected a name, found a number@1"},
        {"v: 5", strict(string_or_list), "fail:expected a list, found a number@1"},
        {"v: {a: 1}", strict(string_or_list), "fail:expected a list, found a map@1"},
        {"v: [a, b]", strict(string_or_list), R"(["a", "b"])"},
        {"v: [a]", strict(string_or_bool_from_node), "fail:invalid type: sequence, expected a boolean@1"},
        {"v: true", strict(string_or_bool_from_node), "true"},
        {"v:\n  - a\n  - 1", strict(strings), "fail:expected a string, found a number@3"},
    };
    // An unknown name is the one failure in this table without a line. A wrong list item is
    // reported at the item's own line, 3 for the `1` in "v:\n  - a\n  - 1".
    for (const auto& c : cases) EXPECT_EQ(read_v(c.yaml, c.read), c.expected) << c.yaml;
}

TEST(DeReader, LooseReadsKeepTheOuterFoundWordAndTheKeyLine) {
    const struct {
        const char* yaml;
        ValueReader read;
        const char* expected;
    } cases[] = {
        {"v:\n  - a\n  - 1", strict(string_list_field_from_node),
         "error:expected a string, found a number|a list|1"},
        {"v:\n  yes", strict(bool_field_from_node),
         R"(error:invalid type: string "yes", expected a boolean|a string|1)"},
        {"v: -1", strict(count_field_from_node),
         "error:invalid value: integer `-1`, expected u64|a number|1"},
        {"v: x", strict(string_field_from_node), R"("x")"},
        {"v: [1]", strict(value_map_field_from_node), "error:expected a map, found a list|a list|1"},
        {"v: {b: 1, a: .inf}", strict(value_map_field_from_node), R"({"b":1,"a":null})"},
        {"v:\n  - a\n  - 5\n  - c",
         strict([](const Raw& n, std::uint64_t l) { return loose_list_from_node(n, l, string_from_node); }),
         R"(["a", error:expected a string, found a number|a number|3, "c"])"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_v(c.yaml, c.read), c.expected) << c.yaml;
}

TEST(DeReader, LocatedValuesKeepTheKeyLineAndTheValueColumn) {
    EXPECT_EQ(read_v("v:\n    x",
                     strict([](const Raw& n, std::uint64_t l) { return located(n, l, string_from_node); })),
              R"("x"@1:5)");
    // The node belongs to a temporary tree, which lasts until the end of the full expression;
    // `describe` has made its text by then.
    EXPECT_EQ(describe(located_loose(parsed("[1]").items[0], 1, string_from_node)),
              "error:expected a string, found a number|a number|1@1:2");
    EXPECT_EQ(describe(located_given_flag(parsed("a: {b: 1}").entries[0].value, 1)), "@1:4");
    // A key with nothing after it counts as not given, and so does an explicit `~` below.
    EXPECT_EQ(describe(located_given_flag(parsed("a:").entries[0].value, 1)), "absent");
    EXPECT_FALSE(given_flag(parsed("a: ~").entries[0].value));
}

TEST(DeReader, FreeFormValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"[.inf, -.nan, -5, 5, 1.5, yes, ~]", R"([null,"-.nan",-5,5,1.5,"yes",null])"},
        {"{b: 1, a: {d: 2, c: 3}}", R"({"b":1,"a":{"d":2,"c":3}})"},
    };
    // Infinity has no JSON form and becomes null, but `-.nan` and `yes` stay strings. Map keys
    // keep the order they were written in, so `b` comes before `a`.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(deserialize_any_value(parsed(text)).dump(), expected) << text;
    }
    const Raw root = parsed("a: 1\n$unknown: 2\n");
    // In a free map `$unknown` is a key like others; it has its special meaning only in the key
    // table of a record.
    EXPECT_EQ(describe(named_entries_from_node(root, 0)), "[a@1=1, $unknown@2=2]");
    EXPECT_EQ(describe(value_map_from_node(parsed("[1]"), 4)), "fail:expected a map, found a list@4");
}

TEST(DeReader, MapsOfNamedEntriesKeepEveryKeyInOrder) {
    const Raw root = parsed("z: a\n$unknown: b\nm: 3\n");
    EXPECT_EQ(describe(loose_named_from_node(root, 0, string_from_node)),
              R"([z@1="a", $unknown@2="b", m@3=error:expected a string, found a number|a number|3])");
    EXPECT_EQ(describe(named_from_node(root, 0, string_from_node)),
              "fail:expected a string, found a number@3");
    EXPECT_EQ(describe(named_from_node(parsed("[]"), 7, string_from_node)),
              "fail:expected a map, found a list@7");
}

// A record of the kind the document readers build, with an open capture.
struct Sample {
    // A value of the wrong type is kept here as an error, so the rest of the record can still be
    // read.
    Loose<std::string> name;
    // Strict, unlike `name`: a wrong type fails the whole record, and an empty value leaves it
    // absent.
    std::optional<std::uint64_t> retries;
    // Keys of the document that aren't in the table, with their lines; stays empty if the table
    // has no `$unknown`.
    std::vector<CapturedKey> unknown;
    // The keys in the order `read_record` delivered them, which lets the tests check the calls
    // themselves.
    std::vector<std::string> order;
};

// Listing `$unknown` is what turns the capture on. With `closed_keys` a key such as `b` is dropped
// without an error.
constexpr std::string_view sample_keys[] = {"name", "retries", "$unknown"};
constexpr std::string_view closed_keys[] = {"name", "retries"};

NodeResult<Sample> sample_from(const Raw& node, std::uint64_t line, std::span<const std::string_view> keys) {
    Sample sample;
    // Optional so that a missing key can be told from a key with a wrong value: the first fails
    // after the read, the second fills this with an error.
    std::optional<Loose<std::string>> name;
    auto read = read_record(node, line, keys, [&](const Field& field) -> NodeResult<void> {
        sample.order.emplace_back(field.key);
        if (field.key == "name") {
            name = loose(field.node(), field.line, string_from_node);
        } else if (field.key == "retries") {
            return assign(sample.retries, optional_from_node(field.node(), field.line, u64_from_node));
        } else if (field.key == unknown_key) {
            // The captured keys arrive together in one call, in `captured`; this field has no
            // value to ask `node()` for.
            sample.unknown = captured_keys(field.captured);
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (!name) return std::unexpected(record_error(node, missing_key_error("name")));
    sample.name = std::move(*name);
    return sample;
}

std::string describe_sample(const NodeResult<Sample>& sample) {
    if (!sample) return describe(sample.error());
    return describe(sample->name) + " " + describe(sample->retries) + " " + describe(sample->unknown) + " " +
           describe(sample->order);
}

std::string read_sample(std::string_view text, std::span<const std::string_view> keys) {
    const Raw root = parsed(text);
    return describe_sample(sample_from(root, root.line, keys));
}

TEST(DeReader, RecordsDeliverTableKeysThenTheCapturedOnes) {
    const struct {
        const char* yaml;
        std::span<const std::string_view> keys;
        const char* expected;
    } cases[] = {
        {"b: 1\nname: x\nc: 2\n$unknown: 3\nName: 4\n", sample_keys,
         R"("x" absent [b@1, c@3, $unknown@4, Name@5] ["name", "$unknown"])"},
        {"b: 1\nname: x\nretries: 2\n", closed_keys, R"("x" 2 [] ["name", "retries"])"},
        {"name: 5\nretries:\n", sample_keys,
         R"(error:expected a string, found a number|a number|1 absent [] ["name", "retries", "$unknown"])"},
        {"name: x\nretries: -1\n", sample_keys, "fail:invalid value: integer `-1`, expected u64@2"},
        {"other: 1\n", closed_keys, "fail:missing field `name`@1"},
        {"[1]", sample_keys, "fail:expected a map, found a list@1"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_sample(c.yaml, c.keys), c.expected) << c.yaml;
}

TEST(DeReader, RecordErrorsFollowTheLineRules) {
    // Trees rebuilt from JSON carry no lines, and a hand-built map can repeat a key.
    Raw map;
    // Without lines an error has no "@" part at all, rather than "@0".
    map.kind = RawKind::map;
    Raw name;
    name.kind = RawKind::string;
    name.text = "x";
    map.entries.push_back({{"name", 0}, name});
    EXPECT_EQ(describe_sample(sample_from(map, 0, sample_keys)), R"("x" absent [] ["name", "$unknown"])");
    Raw negative;
    negative.kind = RawKind::signed_integer;
    negative.signed_integer = -2;
    map.entries.push_back({{"retries", 0}, negative});
    EXPECT_EQ(describe_sample(sample_from(map, 0, sample_keys)),
              "fail:invalid value: integer `-2`, expected u64");
    // Now the map has a line while its entries still have none, so the error takes the map's.
    map.line = 6;
    EXPECT_EQ(describe_sample(sample_from(map, 6, sample_keys)),
              "fail:invalid value: integer `-2`, expected u64@6");
    map.entries.pop_back();
    map.entries.push_back({{"name", 9}, name});
    EXPECT_EQ(describe_sample(sample_from(map, 6, sample_keys)), "fail:duplicate field `name`@6");
}

TEST(DeReader, ADocumentReadLooselyNamesWhatItFound) {
    // Binds the key table, so a whole record can be read loosely like a single value.
    const auto read = [](const Raw& node, std::uint64_t line) {
        return sample_from(node, line, sample_keys);
    };
    const auto empty = loose(parsed(""), 0, read);
    // Stops the test if the read succeeded, since there would be no error to ask for.
    ASSERT_FALSE(empty);
    EXPECT_EQ(describe(empty.error()), "error:expected a map, found nothing|nothing|0");
    const Raw list = parsed("\n- a\n");
    EXPECT_EQ(describe(loose(list, list.line, read).error()), "error:expected a map, found a list|a list|2");
}

TEST(DeReader, NamesTheExpectedKinds) {
    EXPECT_EQ(kind_text("a map"), "a map");
    EXPECT_EQ(kind_text("nothing"), "nothing");
    // A kind outside the known words falls back to "a value" instead of being passed through.
    EXPECT_EQ(kind_text("a name"), "a value");
    EXPECT_EQ(name_list({}), "no names");
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Asking for a value when no key is pending is a fault of the program, not of the document.
TEST(DeReaderDeathTest, AValueWithoutAPendingKeyStopsTheProcess) {
    const Captured captured;
    // Has the shape of a field for captured keys, with a null pointer instead of a value. A caller
    // must tell it by its key, as `sample_from` does, before asking for `node()`.
    const Field field{unknown_key, 0, nullptr, 0, captured};
    // The call runs in a child process, so the test program itself survives and can compare the
    // message.
    EXPECT_DEATH((void)field.node(), "^a value follows its key\n$");
}

}  // namespace
}  // namespace kiv
