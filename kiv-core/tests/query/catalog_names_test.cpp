// The pieces of the catalogue reader that need no database: request names, string literals,
// filter terms, the quoting policy, and the request file.

#include <gtest/gtest.h>

#include "kiv-core/src/catalog/catalog_document.h"
#include "kiv-core/src/catalog/relation_name.h"
#include "kiv-core/src/catalog/sql_literal.h"
#include "kiv-core/src/catalog/tables_file.h"
#include "kiv-core/src/query/dialect_policy.h"

namespace kiv {
namespace {

using Parts = std::vector<std::string>;

// The pointer is dereferenced without a check, so the type must be one that find_dialect_policy
// knows. The tests for unknown types call the lookup directly.
const DialectPolicy& policy(std::string_view type) { return *find_dialect_policy(type); }

TEST(DialectPolicies, ListTheirDeniedNamesAndQuotingPerType) {
    // The counts are pinned: adding or removing a denied name fails here until the number is
    // changed along with it.
    EXPECT_EQ(policy("duckdb").denied.size(), 36u);
    EXPECT_EQ(policy("postgres").denied.size(), 31u);
    EXPECT_EQ(policy("databricks").denied.size(), 14u);
    // The lookup compares the type exactly, so a capital letter is enough to make it unknown.
    EXPECT_EQ(find_dialect_policy("Postgres"), nullptr);
    EXPECT_EQ(find_dialect_policy("sqlite"), nullptr);
    // The dumped text is compared, so the order of the keys counts as well as their values.
    // Doubling needs no template, hence the null hex_literal.
    EXPECT_EQ(
        write_quoting_policy(policy("duckdb")).dump(),
        R"({"identifier_quote":"\"","identifier_case":"insensitive","literal_style":"doubling","hex_literal":null})");
    // {hex} stays in the policy as a placeholder for the encoded bytes. The raw string uses the
    // delimiter x because the text itself contains a closing parenthesis followed by a quote,
    // which would end a plain one.
    EXPECT_EQ(write_quoting_policy(policy("postgres")).dump(),
              R"x({"identifier_quote":"\"","identifier_case":"lower_unless_quoted","literal_style":"hex",)x"
              R"x("hex_literal":"convert_from(decode('{hex}', 'hex'), 'UTF8')"})x");
    EXPECT_EQ(write_quoting_policy(policy("databricks")).dump(),
              R"x({"identifier_quote":"`","identifier_case":"insensitive","literal_style":"hex",)x"
              R"x("hex_literal":"decode(unhex('{hex}'), 'UTF-8')"})x");
}

TEST(RelationNames, ArePlainNamesFoldedAsTheirDatabaseFoldsThem) {
    struct Case {
        std::string type;
        std::string text;
        Parts parts;
    };
    // Postgres folds each unquoted part by itself, so "Sales".Orders gives Sales and orders, and a
    // doubled quote inside quotes becomes one. The other two types keep the case as written, since
    // their comparison ignores case later. Four parts are accepted here; list_catalogue is what
    // limits their number.
    const Case cases[] = {
        {"postgres", "Sales.Orders", {"sales", "orders"}},
        {"postgres", "\"Sales\".Orders", {"Sales", "orders"}},
        {"postgres", "\"a \"\"b\"\"\"", {"a \"b\""}},
        {"postgres", "db.s.t", {"db", "s", "t"}},
        {"duckdb", "Sales.Orders", {"Sales", "Orders"}},
        {"databricks", "`My Cat`.`s`.T", {"My Cat", "s", "T"}},
        {"duckdb", "a.b.c.d", {"a", "b", "c", "d"}},
        {"postgres", "  t  ", {"t"}},
    };
    for (const Case& c : cases) {
        auto parts = parse_relation_name(c.text, policy(c.type));
        // The assertion comes before the dereference, because a failed parse has no parts to
        // compare.
        ASSERT_TRUE(parts) << c.text << ": " << parts.error().message;
        EXPECT_EQ(*parts, c.parts) << c.text;
    }
}

TEST(RelationNames, RefuseAnythingButAName) {
    // The message depends on what follows or replaces the name. A trailing clause gives "only a
    // relation name", an alias or arguments give "not a function or alias", and a list, join or
    // subquery gives "not SQL". A second statement or a union is refused with a text that does not
    // quote the input, and a quoted string has its own message.
    const std::pair<std::string, std::string> cases[] = {
        {"t where 1=1", "`t where 1=1` must contain only a relation name"},
        {"t order by 1", "`t order by 1` must contain only a relation name"},
        {"t limit 1", "`t limit 1` must contain only a relation name"},
        {"t group by x", "`t group by x` must contain only a relation name"},
        {"t x", "`t x` must be a relation name, not a function or alias"},
        {"t as x", "`t as x` must be a relation name, not a function or alias"},
        {"generate_series(1, 3)", "`generate_series(1, 3)` must be a relation name, not a function or alias"},
        {"a, b", "`a, b` must be a relation name, not SQL"},
        {"a join b on true", "`a join b on true` must be a relation name, not SQL"},
        {"(select 1)", "`(select 1)` must be a relation name, not SQL"},
        {"t; drop table t", "expected a relation name"},
        {"t union select 1", "expected a relation name"},
        {"'x.csv'", "relation identifiers must be literal"},
    };
    for (const auto& [text, message] : cases) {
        auto parts = parse_relation_name(text, policy("postgres"));
        ASSERT_FALSE(parts) << text;
        EXPECT_EQ(parts.error().message, message);
    }
    // Only the start of this message is compared, so the column and the parser's own wording after
    // it may change without failing the test.
    auto empty = parse_relation_name("", policy("duckdb"));
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().message.starts_with("invalid relation ``: line 1, column "))
        << empty.error().message;
}

TEST(CatalogueLiterals, HoldAnyTextExactly) {
    // The letters a, b and c are the bytes 61, 62 and 63.
    EXPECT_EQ(render_string_literal(policy("postgres"), "abc"),
              "convert_from(decode('616263', 'hex'), 'UTF8')");
    // The bytes of the UTF-8 form are encoded, not the characters: é gives c3a9 and the apostrophe
    // 27. No quote from the value reaches the SQL text.
    EXPECT_EQ(render_string_literal(policy("postgres"), "é'"),
              "convert_from(decode('c3a927', 'hex'), 'UTF8')");
    EXPECT_EQ(render_string_literal(policy("databricks"), ""), "decode(unhex(''), 'UTF-8')");
    // The doubling style keeps the text readable and writes each apostrophe twice.
    EXPECT_EQ(render_string_literal(policy("duckdb"), "O'Brien"), "'O''Brien'");
    EXPECT_EQ(render_string_literal(policy("duckdb"), ""), "''");
    // Postgres compares exactly, because the names were already folded when they were parsed.
    EXPECT_EQ(catalogue_condition(policy("postgres"), "table_name", "t"),
              "table_name=convert_from(decode('74', 'hex'), 'UTF8')");
    // DuckDB identifiers ignore case, so both sides are put through lower, and the value keeps the
    // case of the request.
    EXPECT_EQ(catalogue_condition(policy("duckdb"), "table_name", "T"), "lower(table_name)=lower('T')");
    std::string hex;
    // The length 3 is given explicitly because the first byte is zero; without it the string would
    // end up empty. The bytes also check that small values keep their leading zero and that ff is
    // not widened by a sign.
    push_hex_bytes(hex, std::string("\x00\xff\x10", 3));
    EXPECT_EQ(hex, "00ff10");
}

TEST(TablesFile, ReadsTheObjectAndTheArrayForm) {
    const std::pair<std::string, Request> cases[] = {
        {R"({"tables": ["sales.orders", "sales.customers"], "schemas": ["finance"]})",
         {{"sales.orders", "sales.customers"}, {"finance"}}},
        {" {} \n", {}},
        {R"({"schemas": ["a", "a"]})", {{}, {"a", "a"}}},
        {R"({"tables": [], "schemas": []})", {}},
        {R"([["t"]])", {{"t"}, {}}},
        {R"([["t"], ["s"]])", {{"t"}, {"s"}}},
        {"[]", {}},
        {R"({"tables": ["\"Q\".\u00e9"]})", {{"\"Q\".\xc3\xa9"}, {}}},
    };
    for (const auto& [text, request] : cases) {
        auto read = read_tables_file(text);
        ASSERT_TRUE(read) << text << ": " << read.error().message;
        EXPECT_EQ(*read, request) << text;
    }
}

TEST(TablesFile, NamesEachFaultAndWhereItWasFound) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"Tables": []})",
         "unknown field `Tables`, expected one of `tables`, `schemas` at line 1 column 10"},
        {R"({"tables": [], "tables": []})", "duplicate field `tables` at line 1 column 24"},
        {R"({"tables": ["a", 5]})", "invalid type: integer `5`, expected a string at line 1 column 18"},
        {"{\"tables\": [\n  \"a\",\n  true]}",
         "invalid type: boolean `true`, expected a string at line 3 column 6"},
        {R"({"tables": "a"})", "invalid type: string \"a\", expected a sequence at line 1 column 14"},
        {R"({"tables": null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"tables": [["a"]]})", "invalid type: sequence, expected a string at line 1 column 13"},
        {R"({"tables": [{}]})", "invalid type: map, expected a string at line 1 column 13"},
        {R"("tables")", "invalid type: string \"tables\", expected struct Request at line 1 column 8"},
        {"12", "invalid type: integer `12`, expected struct Request at line 1 column 2"},
        {R"([["a"], ["b"], ["c"]])",
         "invalid length 3, expected struct Request with 2 elements at line 1 column 15"},
        {R"([1])", "invalid type: integer `1`, expected a sequence at line 1 column 2"},
        {R"({} {})", "trailing characters at line 1 column 4"},
    };
    // The messages are compared whole, so both the wording and the position are part of what
    // callers get.
    for (const auto& [text, message] : cases) {
        auto read = read_tables_file(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, message) << text;
    }
    // Faults of the grammar, an empty file among them.
    const std::pair<std::string, std::string> syntax[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"tables\": [\"a\",]}", "trailing comma at line 1 column 17"},
        {"{\n\"tables\": [\"a\x80\"]}", "invalid unicode code point at line 2 column 14"},
    };
    for (const auto& [text, message] : syntax) {
        auto read = read_tables_file(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, message) << text;
    }
}

}  // namespace
}  // namespace kiv
