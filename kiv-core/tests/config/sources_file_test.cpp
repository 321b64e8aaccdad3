/*
 * Follows the sources reader from the document down through sources, tables and columns, and then
 * tests how it turns scalars into text. Most cases compare a full description, where a keyed
 * value's position is the key's line with the value's column. Errors stay with the value or list
 * item that caused them. The last test calls the scalar conversion directly, with parsed nodes and
 * with nodes built by hand.
 */
#include "kiv-core/src/config/sources_file.h"

#include <cmath>
#include <limits>

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigSourcesFile, ReadsTheDocumentAndItsSourceList) {
    // The `models` key appears nowhere in the result, not even as unknown, and a null `version`
    // counts as not given. A list item that is no map becomes an error in its place, so the source
    // named `shop` between two bad items is still read.
    const testing::ReaderCase cases[] = {
        {"", "fail:expected a map, found nothing"},
        {"- a", "fail:expected a map, found a list@1"},
        {"sources:\nversion: 2\nmodels: [a]", "{version=given}"},
        {"sources: orders\nversion: ~", "{sources=error:expected a list, found a string|a string|1@1:10}"},
        {"sources:\n  - orders\n  - name: shop\n    schema: 0123\n  - 5",
         R"({sources=[error:expected a map, found a string|a string|2@2:5, {name="shop"@3:11, schema="0123"@4:13}@3:5, error:expected a map, found a number|a number|5@5:5]@1:3})"},
    };
    testing::check_cases(cases, sources_file_from_node);
}

TEST(ConfigSourcesFile, ReadsSourceKeys) {
    // `name` must be a real string, so 12 is an error, while `schema` and `description` take other
    // scalars as text: 2024 becomes `"2024"` and true becomes `"true"`. An empty name passes this
    // reader. `tags` may be one string or a list, but a single bad item such as the 2 in
    // `[nightly, 2]` rejects the whole list.
    const testing::ReaderCase cases[] = {
        {"sources: [{name: 12, schema: 2024, description: true}]",
         R"({sources=[{name=error:expected a string, found a number|a number|1@1:18, description="true"@1:49, schema="2024"@1:30}@1:11]@1:10})"},
        {"sources: [{name: '', database: [a], profile: {p: 1}}]",
         R"({sources=[{name=""@1:18, database=error:expected a string, found a list|a list|1@1:32, profile=error:expected a string, found a map|a map|1@1:46}@1:11]@1:10})"},
        {"sources: [{freshness: ~, loader: x, docs: {show: false}}]",
         "{sources=[{loader=given, docs=given}@1:11]@1:10}"},
        {"sources: [{freshness: {warn_after: {count: 1}}, config: {}, overrides: a}]",
         "{sources=[{config=given, overrides=given, freshness=given}@1:11]@1:10}"},
        {"sources: [{tags: nightly}, {tags: [nightly, daily]}, {tags: [nightly, 2]}, {tags: 5}]",
         R"({sources=[{tags="nightly"@1:18}@1:11, {tags=["nightly", "daily"]@1:35}@1:28, {tags=error:expected a string, found a number|a list|1@1:61}@1:54, {tags=error:expected a list, found a number|a number|1@1:83}@1:76]@1:10})"},
        {"sources: [{meta: {}}, {meta: {b: 1, a: [x]}}, {meta: [a]}]",
         R"({sources=[{meta={}@1:18}@1:11, {meta={"b":1,"a":["x"]}@1:30}@1:23, {meta=error:expected a map, found a list|a list|1@1:54}@1:47]@1:10})"},
        {"sources:\n  - descripton: x\n    name: a\n    $unknown: 1\n    Name: b",
         R"({sources=[{name="a"@3:11, $unknown=[descripton@2, $unknown@4, Name@5]}@2:5]@1:3})"},
    };
    testing::check_cases(cases, sources_file_from_node);
}

TEST(ConfigSourcesFile, ReadsQuoting) {
    // Quoting switches accept booleans only, so `'yes'` is an error, and a null switch counts as
    // not set. Unknown keys are kept here with their value, as in `foo@4=1`; a source lists just
    // the key and line.
    const testing::ReaderCase cases[] = {
        {"sources:\n  - quoting:\n      database: true\n      foo: 1\n      identifier: false",
         "{sources=[{quoting={database=true@3:17, identifier=false@5:19, $unknown=[foo@4=1]}@2:7}@2:5]@1:3}"},
        {"sources: [{quoting: {schema: 'yes', identifier: ~}}]",
         R"({sources=[{quoting={schema=error:invalid type: string "yes", expected a boolean|a string|1@1:30}@1:21}@1:11]@1:10})"},
        {"sources: [{quoting: [database]}]",
         "{sources=[{quoting=error:expected a map, found a list|a list|1@1:21}@1:11]@1:10}"},
    };
    testing::check_cases(cases, sources_file_from_node);
}

TEST(ConfigSourcesFile, ReadsTablesAndColumns) {
    // A bare name is not a short form for a table or a column: `orders` and `id` become errors
    // beside the entries that were read. `identifier: 1.10` keeps its final zero because it is
    // taken as text. A column's `meta` and `tags` are described only as given, without their
    // content.
    const testing::ReaderCase cases[] = {
        {"sources:\n  - name: shop\n    tables:\n      - orders\n      - name: items\n        identifier: "
         "1.10\n"
         "        tests: [unique]\n        external: ~\n        colour: red",
         R"({sources=[{name="shop"@2:11, tables=[error:expected a map, found a string|a string|4@4:9, {name="items"@5:15, identifier="1.10"@6:21, tests=given, $unknown=[colour@9]}@5:9]@3:7}@2:5]@1:3})"},
        {"sources:\n  - tables:\n      - name: t\n        columns:\n          - name: id\n            "
         "data_type: 5\n"
         "            tags: [pii]\n            meta: {a: 1}\n            width: 3\n          - id\n"
         "          - {name: [a], description: -1.5}",
         R"({sources=[{tables=[{name="t"@3:15, columns=[{name="id"@5:19, data_type="5"@6:24, meta=given, tags=given, $unknown=[width@9]}, error:expected a map, found a string|a string|10, {name=error:expected a string, found a list|a list|11@11:20, description="-1.5"@11:38}]@4:11}@3:9]@2:7}@2:5]@1:3})"},
        {"sources: [{tables: {t: 1}}, {tables: [{columns: id, quoting: {schema: true}, tags: x}]}]",
         R"({sources=[{tables=error:expected a list, found a map|a map|1@1:20}@1:11, {tables=[{quoting={schema=true@1:71}@1:62, tags="x"@1:84, columns=error:expected a list, found a string|a string|1@1:49}@1:39]@1:38}@1:29]@1:10})"},
    };
    testing::check_cases(cases, sources_file_from_node);
}

// A number keeps the text it was written as; one that carries no written text (a node built by
// the program) is written as the shortest decimal that reads back the same.
TEST(ConfigSourcesFile, TurnsScalarsIntoText) {
    // Numbers keep their spelling, but a boolean is normalized, so `TRUE` becomes `true`.
    const testing::ReaderCase written[] = {
        {"a: 0123", R"("0123")"},
        {"a: 1.10", R"("1.10")"},
        {"a: -5", R"("-5")"},
        {"a: 1e3", R"("1e3")"},
        {"a: .inf", R"(".inf")"},
        {"a: TRUE", R"("true")"},
        {"a: text", R"("text")"},
        {"a: [1]", "fail:expected a string, found a list@1"},
        {"a: {b: 1}", "fail:expected a string, found a map@1"},
    };
    testing::check_cases(written, testing::first_entry(source_text_from_node));

    // Sets the kind and leaves the written text at its default, which sends these nodes down the
    // path that formats the stored value.
    const auto number = [](RawKind kind) {
        Raw node;
        node.kind = kind;
        return node;
    };
    Raw unsigned_node = number(RawKind::unsigned_integer);
    // The largest 64-bit unsigned value; a detour through a signed integer or a double could not
    // reproduce its digits.
    unsigned_node.unsigned_integer = 18446744073709551615u;
    Raw signed_node = number(RawKind::signed_integer);
    signed_node.signed_integer = -7;
    EXPECT_EQ(*source_text_from_node(unsigned_node, 1), "18446744073709551615");
    EXPECT_EQ(*source_text_from_node(signed_node, 1), "-7");
    // Whole values lose the fraction, so 1.0 gives `1`, and 1e21 is written out in digits with no
    // exponent. Infinity becomes `inf` here, whereas a parsed `.inf` keeps its dot because its
    // written text is used.
    const std::pair<double, std::string_view> floats[] = {
        {1.0, "1"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-2.25, "-2.25"},
        {1e21, "1000000000000000000000"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& [value, text] : floats) {
        Raw node = number(RawKind::floating);
        node.floating = value;
        // Comparing texts also makes the NaN case work, as a NaN never equals itself as a number.
        EXPECT_EQ(*source_text_from_node(node, 1), text) << value;
    }
}

}  // namespace
}  // namespace kiv
