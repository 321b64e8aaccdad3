#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/project/source.h"
#include "kiv-core/tests/load/test_scans.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

struct SourceCase {
    const char* what;
    Files files;
    std::string findings;
};

LoadResult load_project_with(TempProject& p, const Files& files) {
    p.file("kiv_project.yml", "name: shop\n");
    for (const auto& [path, text] : files) p.file(path, text);
    return p.load({}, pattern_services());
}

std::vector<std::string> source_names(const LoadResult& result) {
    std::vector<std::string> names;
    for (const auto& [name, source] : result.project->sources) {
        std::string entry = name + ":";
        for (const SourceTable& table : source.tables) entry += " " + table.name;
        names.push_back(entry);
    }
    return names;
}

const std::string source_keys = "name, description, database, schema, quoting, tags, meta, tables, profile";

TEST(Sources, FindingsOfEachFile) {
    const SourceCase cases[] = {
        {"an empty list and a list of names are plugin lists of old",
         {{"a.yml", "x: 1\nsources: []\n"}, {"b.yml", "sources: [duckdb, postgres]\n"}},
         "warning[unrecognized-yaml]: a.yml: not recognised as report, Set, plugin or schedule config; "
         "ignored\n"
         "error[moved-plugin-declaration]: a.yml:2: `sources:` declares tables now (dbt's format); list "
         "plugin "
         "packages under `plugins:` instead (e.g. `plugins: [duckdb]`)\n"
         "error[moved-plugin-declaration]: b.yml:1: `sources:` declares tables now (dbt's format); list "
         "plugin "
         "packages under `plugins:` instead (e.g. `plugins: [duckdb]`)"},
        {"names among maps are sources that are no maps; a map is no list",
         {{"a.yml", "\nsources:\n  - duckdb\n  - name: shop\n"}, {"b.yml", "sources: {shop: {}}\n"}},
         "error[invalid-source]: a.yml:2: each source must be a map with `name:` and `tables:`\n"
         "error[invalid-source]: b.yml:1: `sources` must be a list of sources, as in dbt: `- name: sales` "
         "with "
         "`tables:`"},
        {"the first file keeps a name; a nameless source is reported at the key",
         {{"a.yml", "sources:\n  - name: shop\n"},
          {"b.yml", "sources:\n  - description: x\n  - name: shop\n"}},
         "error[invalid-source]: b.yml:1: every source needs a `name`\n"
         "error[duplicate-source]: b.yml:3: source `shop` is also declared in a.yml; source names must be "
         "unique"},
        {"dbt keys are warned once per file, sorted",
         {{"a.yml",
           "sources:\n  - name: shop\n    freshness: {warn_after: {count: 1}}\n    tables:\n"
           "      - {name: a, tests: [x]}\n      - {name: b, tests: [y], columns: [{name: id, tests: [z]}]}\n"
           "  - name: crm\n    loader: fivetran\n"}},
         "warning[source-key-not-supported]: a.yml:1: dbt source keys KIV doesn't support yet are ignored: "
         "column `tests`, source `freshness`, source `loader`, table `tests`"},
        {"a misspelt key drops the whole source",
         {{"a.yml", "sources:\n  - name: shop\n    talbes: []\n"}},
         "error[unknown-key]: a.yml:3: source `shop`: unknown key `talbes`; a source takes " + source_keys},
        {"unknown keys of a table and a column hold the table back",
         {{"a.yml",
           "sources:\n  - name: shop\n    tables:\n      - name: a\n        colour: red\n"
           "      - name: b\n        columns:\n          - name: id\n            width: 3\n"}},
         "error[unknown-key]: a.yml:5: source `shop`, table `a`: unknown key `colour`; a table takes name, "
         "identifier, description, quoting, tags, meta, columns\n"
         "error[unknown-key]: a.yml:9: source `shop`, table `b`, column `id`: unknown key `width`; a column "
         "takes name, description, data_type"},
        {"an `ID` and an `id` column clash",
         {{"a.yml",
           "sources:\n  - name: shop\n    tables:\n      - name: a\n        columns: [{name: ID}, {name: "
           "id}]\n"}},
         "error[duplicate-source-column]: a.yml:4: source `shop`, table `a` declares column `id` twice"},
        {"a table twice drops the source; each bad table at the source's line",
         {{"a.yml",
           "sources:\n  - name: shop\n    tables:\n      - name: a\n      - name: a\n      - orders\n"
           "      - {identifier: x}\n"}},
         "error[invalid-source]: a.yml:2: source `shop`: each table must be a map with a `name`\n"
         "error[invalid-source]: a.yml:2: source `shop`: every table needs a `name`\n"
         "error[duplicate-source-table]: a.yml:5: source `shop` declares table `a` twice"},
        {"values of the wrong kind",
         {{"a.yml",
           "sources:\n  - name: shop\n    schema: [a]\n"
           "  - name: crm\n    tags: [1, 2]\n    meta: [a]\n    quoting: {database: 'yes', schema: true, x: "
           "1}\n"
           "    tables:\n      - name: a\n        identifier: {a: 1}\n"
           "      - name: b\n        quoting: [database]\n        columns:\n          - id\n"
           "      - name: c\n        columns:\n          - {data_type: int}\n"
           "      - name: d\n        columns: id\n"
           "      - name: e\n        columns:\n          - {name: id, data_type: [int], description: {a: "
           "1}}\n"
           "  - name: erp\n    tables: {a: 1}\n"}},
         "error[invalid-source]: a.yml:2: source `shop`: `schema` must be a string\n"
         "error[invalid-source]: a.yml:4: source `crm`: `quoting.database` must be true or false\n"
         "error[invalid-source]: a.yml:4: source `crm`: unknown `quoting` key `x`; use `database`, `schema` "
         "or "
         "`identifier`\n"
         "error[invalid-source]: a.yml:4: source `crm`: `tags` must be a list of strings\n"
         "error[invalid-source]: a.yml:4: source `crm`: `meta` must be a map\n"
         "error[invalid-source]: a.yml:9: source `crm`, table `a`: `identifier` must be a string\n"
         "error[invalid-source]: a.yml:11: source `crm`, table `b`: `quoting` must be a map of `database`, "
         "`schema` and `identifier` to true or false\n"
         "error[invalid-source]: a.yml:11: source `crm`, table `b`: each column must be a map with a `name`\n"
         "error[invalid-source]: a.yml:15: source `crm`, table `c`: every column needs a `name`\n"
         "error[invalid-source]: a.yml:18: source `crm`, table `d`: `columns` must be a list\n"
         "error[invalid-source]: a.yml:20: source `crm`, table `e`, column `id`: `data_type` must be a "
         "string\n"
         "error[invalid-source]: a.yml:23: source `erp`: `tables` must be a list"},
    };
    for (const SourceCase& c : cases) {
        TempProject p;
        EXPECT_EQ(p.findings(load_project_with(p, c.files)), c.findings) << c.what;
    }
}

TEST(Sources, WhatFailuresLeaveInTheProject) {
    TempProject p;
    const LoadResult result = load_project_with(
        p, {{"a.yml",
             "sources:\n  - name: shop\n    talbes: []\n"
             "  - name: crm\n    tables:\n      - {name: a, columns: [{name: ID}, {name: id}]}\n      - "
             "name: b\n"
             "      - {name: c, quoting: 5, meta: [x]}\n"
             "  - name: erp\n    tables: [{name: a}, {name: a}]\n"},
            {"b.yml", "sources:\n  - name: crm\n  - name: web\n    tags: [1]\n    quoting: [x]\n"}});
    ASSERT_TRUE(result.project);
    EXPECT_EQ(source_names(result), (std::vector<std::string>{"crm: b c", "web:"}));
    EXPECT_EQ(result.project->sources.at("web").file, "b.yml");
}

TEST(Sources, AcceptedValues) {
    TempProject p;
    const LoadResult result = load_project_with(
        p,
        {{"kiv_project.yml",
          "name: shop\nsources:\n  - name: raw\n    description: Raw data\n    database: 2024\n"
          "    schema: main\n    profile: wh\n    quoting: {database: true, identifier: false}\n"
          "    tags: nightly\n    meta: {b: 1, a: [x]}\n"
          "    tables:\n      - name: orders\n        identifier: ord\n        quoting: {schema: false}\n"
          "        tags: [a, b]\n        columns:\n          - {name: id, description: key, data_type: int}\n"
          "          - {name: total, data_type: 5}\n"}});
    ASSERT_TRUE(result.project);
    EXPECT_EQ(p.findings(result), "");
    const Source& raw = result.project->sources.at("raw");
    EXPECT_EQ(raw.description, "Raw data");
    EXPECT_EQ(raw.database, "2024");
    EXPECT_EQ(raw.schema, "main");
    EXPECT_EQ(raw.profile, "wh");
    EXPECT_EQ(raw.quoting, (SourceQuoting{true, std::nullopt, false}));
    EXPECT_EQ(raw.tags, std::vector<std::string>{"nightly"});
    EXPECT_EQ(raw.meta.dump(), R"({"b":1,"a":["x"]})");
    EXPECT_EQ(raw.file, "kiv_project.yml");
    EXPECT_EQ(raw.line, 3u);
    ASSERT_EQ(raw.tables.size(), 1u);
    const SourceTable& orders = raw.tables[0];
    EXPECT_EQ(find_source_table(raw, "orders"), &orders);
    EXPECT_EQ(find_source_table(raw, "Orders"), nullptr);
    EXPECT_EQ(orders.identifier, "ord");
    EXPECT_EQ(orders.quoting, (SourceQuoting{std::nullopt, false, std::nullopt}));
    EXPECT_EQ(orders.tags, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(orders.columns.size(), 2u);
    EXPECT_EQ(source_column_json(orders.columns[0]).dump(),
              R"({"name":"id","description":"key","data_type":"int"})");
    // A number keeps the text it was written as, for the live type check to judge.
    EXPECT_EQ(source_column_json(orders.columns[1]).dump(), R"({"name":"total","data_type":"5"})");
}

}  // namespace
}  // namespace kiv::testing
