/*
 * Checks the source listing in its three steps: selector terms become filters, filters pick
 * records out of the manifest's sources, and records become table rows. Most tests write the same
 * small project to disk and load it. The filter step and the record step are tested apart, with
 * filters built by hand for the second, and the last test gives the row function JSON that no
 * project produced. Expected records are derived from `project_manifest`, so the listing is held
 * to the manifest's own form.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/listing/source_listing.h"
#include "kiv-core/src/manifest/build_manifest.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

using Json = nlohmann::ordered_json;

// `shop` declares its tables out of name order; `empty` has none; the report reads shop.orders.
void write_sources(TempProject& p) {
    // Calls to `file` chain on the project. Each source covers a case: shop has a profile, a
    // renamed table and a table with a dot in its name; crm has a database but no profile; empty
    // has no tables. The one report gives shop.orders its only user.
    p.file("kiv_project.yml", "name: p\ndefault_profile: main\n")
        .file("profiles.yml", "connections:\n  main: {targets: {dev: {type: sqlite, path: a.db}}}\n")
        .file("sources.yml",
              "sources:\n"
              "  - name: shop\n    profile: main\n    tables:\n"
              "      - {name: orders}\n      - {name: items, identifier: item_rows}\n"
              "      - {name: a.b}\n"
              "  - name: empty\n"
              "  - name: crm\n    database: db\n    tables: [{name: people}]\n")
        .file("reports/r/r.yml", "queries: [r]\n")
        .file("reports/r/r.sql", "select * from {{ source('shop', 'orders') }}\n");
}

// Writes a filter as "source" or "source.table", each followed by a blank, so the expected text
// also fixes order and repeats. The first bad term makes the whole result an error.
std::string filtered(const Project& project, const std::vector<std::string>& values) {
    auto filters = source_filters(project, values);
    if (!filters) return "error: " + filters.error().message;
    std::string text;
    for (const SourceFilter& filter : *filters)
        text += filter.source + (filter.table ? "." + *filter.table : "") + " ";
    return text;
}

TEST(SourceListing, TermsAreSplitAndChecked) {
    TempProject p;
    write_sources(p);
    const LoadResult loaded = p.load();
    // The tests dereference the loaded project, so a failed load has to stop them here.
    ASSERT_TRUE(loaded.project);
    struct Case {
        // The values as given, where one value may hold several terms.
        std::vector<std::string> values;
        std::string filters;
    };
    // Terms are split at blanks, commas and semicolons, and empty pieces are dropped:
    // "source:shop,,source:crm;;" and " source:shop " give three filters, with the repeated shop
    // kept. A trailing dot isn't the same as no dot, so "source:shop." asks for a table with an
    // empty name and is refused. "source:shop.a" is refused as well, because the table's full name
    // is a.b.
    const Case cases[] = {
        {{}, ""},
        {{"source:shop source:crm.people"}, "shop crm.people "},
        {{"source:shop,,source:crm;;", " source:shop "}, "shop crm shop "},
        // The table is everything after the first dot.
        {{"source:shop.a.b"}, "shop.a.b "},
        {{"source:shop", "tag:daily"},
         "error: with --resource-type source, select with `source:<source>` or `source:<source>.<table>`, "
         "not "
         "`tag:daily`"},
        {{"shop"},
         "error: with --resource-type source, select with `source:<source>` or `source:<source>.<table>`, "
         "not "
         "`shop`"},
        {{"source:"}, "error: no source ``"},
        {{"source:Shop"}, "error: no source `Shop`"},
        {{"source:shop."}, "error: source `shop` has no table ``"},
        {{"source:shop.a"}, "error: source `shop` has no table `a`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(*loaded.project, c.values), c.filters) << ::testing::PrintToString(c.values);
}

// Without filters the listing is the manifest's record of every source that has a table.
TEST(SourceListing, SourcesAreTheManifestsWithTables) {
    TempProject p;
    write_sources(p);
    const LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project);
    // Starts from the manifest's sources and removes the one without tables, the only difference
    // allowed. Objects of `ordered_json` compare member by member in order, so the order of
    // sources and tables is checked too.
    Json expected = project_manifest(*loaded.project, nullptr)["sources"];
    expected.erase("empty");
    EXPECT_EQ(listed_sources(*loaded.project, {}), expected);

    // Two filters on one source give a single record with both tables, not two records or just the
    // last table.
    const Json one =
        listed_sources(*loaded.project, {SourceFilter{"shop", "orders"}, SourceFilter{"shop", "a.b"}});
    // A copy, so removing `items` leaves `expected` untouched. The source's other members must
    // survive the filtering unchanged.
    Json shop = expected["shop"];
    shop["tables"].erase("items");
    EXPECT_EQ(one, Json({{"shop", shop}}));
    // Naming a source that has no tables yields an empty object, not an error and not a record
    // with an empty table list.
    EXPECT_EQ(listed_sources(*loaded.project, {SourceFilter{"empty", std::nullopt}}), Json::object());
}

TEST(SourceListing, RowsInNameOrderWithTheirRelations) {
    TempProject p;
    write_sources(p);
    const LoadResult loaded = p.load();
    ASSERT_TRUE(loaded.project);
    // Rows are sorted by name, although the project declares shop before crm and orders before
    // a.b. The relation uses the identifier where one is given, so items reads shop.item_rows, and
    // a database goes in front, as in db.crm.people. Without a profile the connection is left to
    // the query.
    const std::vector<TextRow> expected = {
        {"SOURCE", "CONNECTION", "RELATION", "USED BY"},
        {"crm.people", "(the query's)", "db.crm.people", "(unused)"},
        {"shop.a.b", "main", "shop.a.b", "(unused)"},
        {"shop.items", "main", "shop.item_rows", "(unused)"},
        {"shop.orders", "main", "shop.orders", "r"},
    };
    EXPECT_EQ(source_listing_rows(listed_sources(*loaded.project, {})), expected);
}

// What the rows take from a record that the manifest could hold otherwise.
TEST(SourceListing, RowsReadOnlyTextMembers) {
    // Members of another kind count as missing: database 7 is skipped, so s.t becomes main.t, and
    // the null identifier falls back to the table's name. In `used_by` the number 3 is dropped,
    // and a list holding only 1 reads as unused. An empty profile is still text and stays an empty
    // cell, whereas a null one shows "(the query's)".
    const Json sources = Json::parse(R"({
        "s": {"profile": "", "database": 7, "schema": "main", "tables": {
            "t": {"identifier": null, "used_by": ["a", 3, "b"]},
            "u": {"identifier": "real", "used_by": [1]}}},
        "v": {"profile": null, "tables": {"w": {}}}})");
    const std::vector<TextRow> expected = {
        {"SOURCE", "CONNECTION", "RELATION", "USED BY"},
        {"s.t", "", "main.t", "a, b"},
        {"s.u", "", "main.real", "(unused)"},
        {"v.w", "(the query's)", "w", "(unused)"},
    };
    EXPECT_EQ(source_listing_rows(sources), expected);
}

}  // namespace
}  // namespace kiv::testing
