// Schema snapshots and drift: the texts of a comparison, the snapshot file's exact bytes, and
// what masking does to both.

#include "kiv-core/src/outputs/schema_drift.h"

#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/outputs/output_fixture.h"

namespace kiv {
namespace {

using testing::batch_of;
using testing::read_text;
using testing::StageFixture;
namespace fs = std::filesystem;

// A snapshot from a compact form: result set name to its columns as name:type pairs.
SchemaSnapshot snapshot(
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sets) {
    // An explicit array, because a default Json is null and would stay null when no set is given;
    // the same goes for the column list below.
    Json entries = Json::array();
    for (const auto& [name, columns] : sets) {
        Json list = Json::array();
        // The shape simply repeats the type text, which is enough for plain types. Nested types
        // have an object there, as in ProtectedTypesCompareByShape.
        for (const auto& [column, type] : columns)
            list.push_back({{"name", column}, {"type", type}, {"type_shape", type}});
        entries.push_back({{"name", name}, {"columns", list}});
    }
    return SchemaSnapshot{{{"result_sets", entries}}};
}

// Columns are matched by name, so a new order isn't drift and a rename reads as one removal and
// one addition. An empty list means no drift.
TEST(SchemaDrift, TextsOfAComparison) {
    struct Case {
        const char* name;
        SchemaSnapshot previous;
        SchemaSnapshot current;
        std::vector<std::string> texts;
    };
    // Sets sharing a name pair up in turn: the first two `x` match their counterparts and only the
    // third is new. Under "order of texts" the results read a, b, c, z, although the previous
    // snapshot starts with b and the current one with z. A document without result_sets counts as
    // having none, so everything in the current one is new.
    for (const Case& c : {
             Case{"same",
                  snapshot({{"orders", {{"id", "Int64"}}}}),
                  snapshot({{"orders", {{"id", "Int64"}}}}),
                  {}},
             Case{"renamed column",
                  snapshot({{"orders", {{"a", "Int64"}}}}),
                  snapshot({{"orders", {{"b", "Int64"}}}}),
                  {"`orders`: column `a` removed", "`orders`: column `b` added"}},
             Case{"reordered columns",
                  snapshot({{"o", {{"a", "Int64"}, {"b", "Utf8"}}}}),
                  snapshot({{"o", {{"b", "Utf8"}, {"a", "Int64"}}}}),
                  {}},
             Case{"zone changed",
                  snapshot({{"o", {{"at", "Timestamp(µs, \"UTC\")"}}}}),
                  snapshot({{"o", {{"at", "Timestamp(µs)"}}}}),
                  {"`o`: column `at` changed type from Timestamp(µs, \"UTC\") to Timestamp(µs)"}},
             Case{"same names matched in turn",
                  snapshot({{"x", {{"a", "Int64"}}}, {"x", {{"a", "Utf8"}}}}),
                  snapshot({{"x", {{"a", "Int64"}}}, {"x", {{"a", "Utf8"}}}, {"x", {}}}),
                  {"result set `x` is new"}},
             Case{"order of texts",
                  snapshot({{"b", {}}, {"a", {}}, {"c", {{"k", "Int8"}}}}),
                  snapshot({{"z", {}}, {"c", {{"k", "Int16"}}}}),
                  {"result set `a` is gone", "result set `b` is gone",
                   "`c`: column `k` changed type from Int8 to Int16", "result set `z` is new"}},
             Case{"previous of another shape",
                  {Json::object()},
                  snapshot({{"o", {}}}),
                  {"result set `o` is new"}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diff_schema_snapshots(c.previous, c.current), c.texts);
    }
}

TEST(SchemaDrift, ProtectedTypesCompareByShape) {
    // Makes a snapshot with one set and one column. The type_protected key is left out when false,
    // as opposed to being written as false.
    auto column = [](const char* type, Json shape, bool is_protected) {
        Json entry = {{"name", "c"}, {"type", type}, {"type_shape", shape}};
        if (is_protected) entry["type_protected"] = true;
        return SchemaSnapshot{Json{{"result_sets", {{{"name", "o"}, {"columns", {entry}}}}}}};
    };
    Json utc = {{"timestamp", "Microsecond"}};
    Json list_item = {{"list", {{"nullable", true}, {"type", "Int32"}}}};
    // Json here is ordered_json, whose == also compares the order of keys. This pair would differ
    // under a plain ==, so the shape comparison has to ignore key order.
    Json list_item_reordered = {{"list", {{"type", "Int32"}, {"nullable", true}}}};
    // One protected side is enough to switch from text to shape: "*****" against "Timestamp(µs)"
    // is no drift because the shapes agree.
    EXPECT_TRUE(
        diff_schema_snapshots(column("*****", utc, true), column("Timestamp(µs)", utc, false)).empty());
    EXPECT_TRUE(
        diff_schema_snapshots(column("*****", list_item, true), column("*****", list_item_reordered, true))
            .empty());
    // Neither side is protected, so the texts decide and the change is reported even though the
    // shapes are equal.
    EXPECT_EQ(diff_schema_snapshots(column("List(Int32)", list_item, false),
                                    column("List(Int32, field: 'element')", list_item, false)),
              std::vector<std::string>{
                  "`o`: column `c` changed type from List(Int32) to List(Int32, field: 'element')"});
    // The shapes differ, so this is drift, and the message can show only the masked texts.
    EXPECT_EQ(diff_schema_snapshots(column("*****", list_item, true), column("*****", utc, true)),
              std::vector<std::string>{"`o`: column `c` changed type from ***** to *****"});
}

TEST(SchemaDrift, FirstRunSavesTheExactSnapshot) {
    StageFixture f;
    f.context.schema_folder = f.project / "target/schema/daily/default";
    f.add_result_set("q", "orders", {batch_of({1}, {"a"})});
    // No snapshot file exists yet, which counts as a first run and not as a problem: neither drift
    // nor a warning.
    EXPECT_TRUE(check_schema_drift(f.state).empty());
    EXPECT_TRUE(f.warnings().empty());
    // Saving comes after the check, which leaves the snapshot in pending_snapshot. The test
    // doesn't create the schema folder itself.
    ASSERT_TRUE(save_schema_snapshot(f.state));
    // Indented by two spaces, keys in insertion order, and no newline after the last brace.
    EXPECT_EQ(read_text(f.state.context.schema_folder / "last_success.json"), R"({
  "result_sets": [
    {
      "name": "orders",
      "columns": [
        {
          "name": "id",
          "type": "Int64",
          "type_shape": "Int64"
        },
        {
          "name": "label",
          "type": "Utf8",
          "type_shape": "Utf8"
        }
      ]
    }
  ]
})");
    // The next run compares with it; a changed column is drift.
    StageFixture next;
    // Shares the folder owned by `f`, which is declared first and therefore destroyed last.
    next.context.schema_folder = f.state.context.schema_folder;
    next.add_result_set("q", "orders", {batch_of({1}, {"a"})});
    // Only the schema in memory changes; the spool file still holds Int64. The check thus takes
    // its types from the result set, not from the file.
    next.state.result_sets[0].schema = std::make_shared<const arrow::Schema>(
        arrow::Schema{{arrow::field("id", arrow::int32()), arrow::field("label", arrow::utf8())}});
    EXPECT_EQ(check_schema_drift(next.state),
              std::vector<std::string>{"`orders`: column `id` changed type from Int64 to Int32"});
}

// The columns of a snapshot document as "name:type", "name:-" when untyped.
std::string column_types(const Json& snapshot) {
    // Looks at the first result set alone.
    std::string types;
    for (const auto& column : snapshot["result_sets"][0]["columns"]) {
        if (!types.empty()) types += " ";
        types += column["name"].get<std::string>() + ":" + column.value("type", "-");
    }
    return types;
}

// A column's type counts only once the column has held a value, whatever the schema says. Until
// then it is saved without a type, and a type known from an earlier run is carried over.
TEST(SchemaDrift, ColumnsThatShowNoTypeStayUntypedUntilOneDoes) {
    // `label` as the previous run recorded it; none: no previous snapshot.
    auto previous_with_label = [](std::optional<const char*> type) {
        // An untyped column has neither of the two type keys.
        Json label = {{"name", "label"}};
        if (type) label.update({{"type", *type}, {"type_shape", *type}});
        return Json{{"result_sets",
                     {{{"name", "orders"},
                       {"columns", {{{"name", "id"}, {"type", "Int64"}, {"type_shape", "Int64"}}, label}}}}}};
    };
    struct Case {
        const char* name;
        std::optional<Json> previous;
        arrow::RecordBatch batch;
        std::vector<std::string> drift;
        // Looked at only when no drift is expected, so the last case leaves it empty.
        std::string saved;
    };
    // In "typed before, not shown now" the batch has no rows, so its Utf8 schema proves nothing:
    // Float64 is kept for label and Int64 for id, with no drift. Once a single row with "a"
    // arrives, label has shown Utf8 and the same previous snapshot does give drift.
    const Case cases[] = {
        {"first run without rows", std::nullopt, batch_of({}, {}), {}, "id:- label:-"},
        {"first run with a column of nulls",
         std::nullopt,
         batch_of({1, 2}, {std::nullopt, std::nullopt}),
         {},
         "id:Int64 label:-"},
        {"untyped before, shown now",
         previous_with_label(std::nullopt),
         batch_of({1}, {"a"}),
         {},
         "id:Int64 label:Utf8"},
        {"untyped before and now",
         previous_with_label(std::nullopt),
         batch_of({1}, {std::nullopt}),
         {},
         "id:Int64 label:-"},
        {"typed before, not shown now",
         previous_with_label("Float64"),
         batch_of({}, {}),
         {},
         "id:Int64 label:Float64"},
        {"typed before, another type shown now",
         previous_with_label("Float64"),
         batch_of({1}, {"a"}),
         {"`orders`: column `label` changed type from Float64 to Utf8"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageFixture f;
        f.context.schema_folder = f.project / "schema";
        fs::create_directories(f.state.context.schema_folder);
        const fs::path file = f.state.context.schema_folder / "last_success.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the check reads it.
        if (c.previous) std::ofstream(file) << c.previous->dump();
        f.add_result_set("q", "orders", {c.batch});
        EXPECT_EQ(check_schema_drift(f.state), c.drift);
        // After expected drift the case ends here, without saving.
        if (!c.drift.empty()) continue;
        ASSERT_TRUE(save_schema_snapshot(f.state));
        EXPECT_EQ(column_types(Json::parse(read_text(file))), c.saved);
    }
}

TEST(SchemaDrift, UnreadablePreviousSnapshots) {
    struct Case {
        const char* content;
        std::vector<std::string> drift;
        std::size_t warnings;
    };
    // An empty object is valid JSON that merely lists no sets, so `orders` is new and nothing is
    // warned about. An empty or cut-off file can't be parsed: one warning, and no drift, since
    // there is nothing to compare with.
    for (const Case& c : {Case{"{}", {"result set `orders` is new"}, 0}, Case{"", {}, 1},
                          Case{"{\"result_sets\": [", {}, 1}}) {
        SCOPED_TRACE(c.content);
        StageFixture f;
        f.context.schema_folder = f.project / "schema";
        fs::create_directories(f.state.context.schema_folder);
        std::ofstream(f.state.context.schema_folder / "last_success.json") << c.content;
        f.add_result_set("q", "orders", {batch_of({1}, {"a"})});
        EXPECT_EQ(check_schema_drift(f.state), c.drift);
        // Asserted, because the next lines index into the list.
        ASSERT_EQ(f.warnings().size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(f.warnings()[0],
                      "  the schema snapshot schema/last_success.json isn't valid JSON, so this run's "
                      "schemas weren't checked for drift; it is replaced after the next successful "
                      "delivery");
        }
        // The new snapshot is prepared even when the old one was unreadable, which is what lets a
        // later save replace it.
        ASSERT_TRUE(f.state.pending_snapshot);
        // The check itself leaves the file untouched; replacing it waits for a successful
        // delivery.
        EXPECT_EQ(read_text(f.state.context.schema_folder / "last_success.json"), c.content);
    }
}

// A name containing a secret is replaced as a whole by *****, so several columns of one set can
// end up with the same name. They can then be told apart only by position, and name_protected
// marks them.
TEST(SchemaDrift, SecretsInNamesAreMaskedAndMatchedByPosition) {
    secret_store().register_literal_values({"hunter22"});
    StageFixture f;
    f.context.schema_folder = f.project / "schema";
    fs::create_directories(f.state.context.schema_folder);
    // The previous run wrote the secret in clear; the column keeps its name and type.
    std::ofstream(f.state.context.schema_folder / "last_success.json")
        << snapshot({{"orders", {{"id_hunter22", "Int64"}, {"gone", "Utf8"}}}}).document.dump();
    f.add_result_set("q", "orders", {batch_of({1}, {"a"})});
    // Put in place of the batch's own schema, so both current names contain the secret. The first
    // column also matches the previous run in type and gives no drift.
    f.state.result_sets[0].schema = std::make_shared<const arrow::Schema>(arrow::Schema{
        {arrow::field("id_hunter22", arrow::int64()), arrow::field("new_hunter22", arrow::int32())}});
    // "gone" and "new_*****" are left unmatched by name; protection spreads to both and pairs them.
    EXPECT_EQ(check_schema_drift(f.state),
              std::vector<std::string>{"`orders`: column `*****` changed type from Utf8 to Int32"});
    // The check rewrites the previous file at once instead of waiting for a save, so the secret
    // doesn't stay on disk until the next delivery.
    auto rewritten = Json::parse(read_text(f.state.context.schema_folder / "last_success.json"));
    EXPECT_EQ(
        rewritten["result_sets"][0]["columns"][0],
        Json::parse(R"({"name": "*****", "type": "Int64", "type_shape": "Int64", "name_protected": true})"));
    // This column was "gone", which holds no secret itself; it was masked because it was left over
    // beside a protected one.
    EXPECT_EQ(rewritten["result_sets"][0]["columns"][1]["name"], "*****");
    EXPECT_EQ(
        f.state.pending_snapshot->document["result_sets"][0]["columns"][1],
        Json::parse(R"({"name": "*****", "type": "Int32", "type_shape": "Int32", "name_protected": true})"));
    // Searches the raw text, so the secret would be found in any field, not just in the names
    // checked above.
    EXPECT_EQ(read_text(f.state.context.schema_folder / "last_success.json").find("hunter22"),
              std::string::npos);
}

TEST(SchemaDrift, MaskingOffComparesProtectedEntriesAsNew) {
    // This switch isn't part of the fixture, so the last line has to set it back for the tests
    // that run after this one.
    set_mask_secrets(false);
    StageFixture f;
    f.context.schema_folder = f.project / "schema";
    fs::create_directories(f.state.context.schema_folder);
    std::ofstream(f.state.context.schema_folder / "last_success.json")
        << R"({"result_sets": [{"name": "orders", "columns": [
        {"name": "*****", "type": "Int64", "type_shape": "Int64", "name_protected": true},
        {"name": "label", "type": "Utf8", "type_shape": "Utf8"}]}]})";
    f.add_result_set("q", "orders", {batch_of({1}, {"a"})});
    // With masking off the current names are in clear, and "*****" is compared like any other
    // name. It finds no partner, so it counts as removed and `id` as added, while `label` matches
    // as usual. EXPECT rather than ASSERT lets a failure still reach the reset below.
    EXPECT_EQ(check_schema_drift(f.state),
              (std::vector<std::string>{"`orders`: column `*****` removed", "`orders`: column `id` added"}));
    set_mask_secrets(true);
}

}  // namespace
}  // namespace kiv
