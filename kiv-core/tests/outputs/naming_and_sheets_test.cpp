// Output file names, sizes and the workbook tab checks, as tables of cases.

#include "kiv-core/src/binding/output_naming.h"
#include "kiv-core/src/binding/resolved_destination.h"
#include "kiv-core/src/outputs/sheet_names.h"
#include "kiv-core/tests/outputs/output_fixture.h"

namespace kiv {
namespace {

using testing::batch_of;
using testing::output_of;
using testing::StageFixture;

// Each case turns its paths into destinations, asks output_file_name for the file name and then
// compares two things: the name returned, and the destination paths as the call left them. Both
// matter because overrides are written back into the destinations in place.
TEST(OutputNaming, FileNameOfAnOutput) {
    struct Case {
        const char* name;
        Output output;
        // Zero-based place of the output in its list. The overrides apply to position 0; the last
        // case passes them with position 1 and gets the plain result.
        std::size_t position;
        std::vector<std::optional<std::string>> paths;
        // The first member is a file name and the second a path. Either can be unset.
        OutputNameOverrides overrides;
        const char* file;
        // The destination paths expected after the call, equal to `paths` wherever no override
        // applies.
        std::vector<std::optional<std::string>> rewritten;
    };
    // An extension set to the empty string counts as set: the result is plain, without the .csv
    // that the format would otherwise add.
    Output no_extension = output_of("csv", "plain");
    no_extension.extension = "";
    Output own_extension = output_of("xlsx");
    own_extension.extension = "xlsm";
    // Without overrides, the first path that is present decides alone: "out/" has no file name
    // part, so daily.csv results and y.csv isn't tried. With both overrides, the path
    // drop/in/z.csv first replaces out/x.csv, then the name r.csv replaces its last part, giving
    // drop/in/r.csv. A name alone changes the last part of each path present, keeps a backslash
    // separator and leaves an unset path unset.
    for (const Case& c : {
             Case{"csv of the report", output_of("csv"), 0, {}, {}, "daily.csv", {}},
             Case{"delimited", output_of("delimited"), 1, {}, {}, "daily.txt", {}},
             Case{"fixed width", output_of("fixed_width"), 1, {}, {}, "daily.txt", {}},
             Case{"parquet", output_of("parquet"), 1, {}, {}, "daily.parquet", {}},
             Case{"message", output_of("message"), 1, {}, {}, "daily.md", {}},
             Case{"named", output_of("xlsx", "sales"), 1, {}, {}, "sales.xlsx", {}},
             Case{"empty extension", no_extension, 1, {}, {}, "plain", {}},
             Case{"own extension", own_extension, 1, {}, {}, "daily.xlsm", {}},
             Case{"first destination path",
                  output_of("csv"),
                  1,
                  {std::nullopt, "out/x.csv", "y.csv"},
                  {},
                  "x.csv",
                  {std::nullopt, "out/x.csv", "y.csv"}},
             Case{"a path ending in a separator",
                  output_of("csv"),
                  1,
                  {"out/", "y.csv"},
                  {},
                  "daily.csv",
                  {"out/", "y.csv"}},
             Case{"output name",
                  output_of("csv"),
                  0,
                  {"out\\x.csv", "y.csv", std::nullopt},
                  {"report.xlsx", std::nullopt},
                  "report.xlsx",
                  {"out\\report.xlsx", "report.xlsx", std::nullopt}},
             Case{"output path then name",
                  output_of("csv"),
                  0,
                  {"out/x.csv"},
                  {"r.csv", "drop/in/z.csv"},
                  "r.csv",
                  {"drop/in/r.csv"}},
             Case{"output path alone",
                  output_of("csv"),
                  0,
                  {"out/x.csv"},
                  {std::nullopt, "drop/z.csv"},
                  "z.csv",
                  {"drop/z.csv"}},
             Case{"later outputs untouched",
                  output_of("csv"),
                  1,
                  {"out/x.csv"},
                  {"report.xlsx", "p/q.csv"},
                  "x.csv",
                  {"out/x.csv"}},
         }) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the call under test changes these objects.
        std::vector<ResolvedDestination> destinations;
        for (const auto& path : c.paths) destinations.push_back(ResolvedDestination{"local", {}, {}, path});
        EXPECT_EQ(output_file_name(c.output, c.position, "daily", destinations, c.overrides), c.file);
        std::vector<std::optional<std::string>> paths;
        // Read after the call, so this collects the rewritten paths and not the ones put in above.
        for (const auto& destination : destinations) paths.push_back(destination.path);
        EXPECT_EQ(paths, c.rewritten);
    }
}

TEST(OutputNaming, SplitExtensionAndHumanSize) {
    struct Split {
        const char* name;
        const char* stem;
        const char* extension;
    };
    // The split is at the last dot and the extension keeps that dot, so stem and extension joined
    // give the name back. A dot at the very start doesn't begin an extension, while a trailing dot
    // is an extension of its own.
    for (const Split& c : {Split{"sales.csv", "sales", ".csv"}, Split{"a.b.csv", "a.b", ".csv"},
                           Split{".csv", ".csv", ""}, Split{"report", "report", ""}, Split{"x.", "x", "."}}) {
        auto split = split_extension(c.name);
        EXPECT_EQ(split.stem, c.stem) << c.name;
        EXPECT_EQ(split.extension, c.extension) << c.name;
    }
    struct Size {
        std::uint64_t bytes;
        const char* text;
    };
    // The unit is chosen after rounding to one decimal. 1048524 / 1024 is 1023.949, shown as
    // 1023.9 KB; one byte more gives 1023.950, which would round to 1024.0 KB and so becomes 1.0
    // MB. MB is the largest unit, hence 5120.0 MB for 5 GiB.
    for (const Size& c : {Size{0, "0 B"}, Size{1023, "1023 B"}, Size{1024, "1.0 KB"}, Size{1536, "1.5 KB"},
                          Size{1048524, "1023.9 KB"}, Size{1048525, "1.0 MB"}, Size{1048575, "1.0 MB"},
                          Size{1048576, "1.0 MB"}, Size{5ull << 30, "5120.0 MB"}})
        EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}

TEST(SheetNames, TabNamesAreCheckedForEachWorkbook) {
    struct Case {
        std::vector<std::string> tabs;
        const char* format;
        const char* error;  // empty: passes
    };
    // 31 characters but 34 bytes in UTF-8, because of the three umlauts. It passes only if the
    // limit is counted in characters.
    std::string accented31 = "Überblick über die Verkäufe Q12";
    // The reserved name and the duplicate test both ignore case. With several forbidden characters
    // the first is reported, `[` for "Sales [EU]". The last case breaks several rules at once and
    // still passes, because csv output has no tabs.
    for (const Case& c : {
             Case{{std::string(31, 'a')}, "xlsx", ""},
             Case{{accented31}, "xlsx", ""},
             Case{{std::string(32, 'a')},
                  "xlsx",
                  "sheet name `aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa` must be 1 to 31 characters long"},
             Case{{""}, "xlsx", "sheet name `` must be 1 to 31 characters long"},
             Case{{"Q1/Q2"},
                  "xlsx",
                  "sheet name `Q1/Q2` contains `/`, which Excel doesn't allow in sheet names"},
             Case{{"Sales [EU]"},
                  "xlsx",
                  "sheet name `Sales [EU]` contains `[`, which Excel doesn't allow in sheet names"},
             Case{{"'quoted"}, "xlsx", "sheet name `'quoted` can't start or end with an apostrophe"},
             Case{{"quoted'"}, "xlsx", "sheet name `quoted'` can't start or end with an apostrophe"},
             Case{{"it's"}, "xlsx", ""},
             Case{{"history"}, "xlsx", "`History` is reserved by Excel and can't be a sheet name"},
             Case{{"HISTORY"}, "xlsx", "`History` is reserved by Excel and can't be a sheet name"},
             Case{{"History2"}, "xlsx", ""},
             Case{{"Sales", "sales"},
                  "xlsx",
                  "sheet name `sales` is used twice (by `q0` and `q1`); Excel sheet names must be unique"},
             Case{{"Q1/Q2", "Sales", "sales", ""}, "csv", ""},
         }) {
        SCOPED_TRACE(c.tabs.at(0) + " " + c.format);
        StageFixture f;
        for (std::size_t i = 0; i < c.tabs.size(); ++i) {
            // These generated names appear in the expected duplicate message, as `q0` and `q1`.
            std::string query = "q" + std::to_string(i);
            f.add_result_set(query, "", {batch_of({1}, {"a"})});
            Query declaration;
            declaration.name = query;
            // The tab name is given on the query declaration, which check_sheet_name pairs with
            // the result set through the query name.
            declaration.tab_name = c.tabs[i];
            f.binding.set.queries.push_back(declaration);
        }
        // The output lists no queries, so it takes in all the result sets of the case.
        f.add_output(output_of(c.format));
        auto checked = check_sheet_name(f.state);
        if (*c.error) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), (RunError{c.error, DiagnosticCode::run_failed}));
        } else {
            // The streamed message is evaluated only when the expectation fails, so error() isn't
            // called on a success.
            EXPECT_TRUE(checked) << checked.error().message;
        }
    }
}

// check_sheet_name also writes each query's tab settings into its result set, and the rest of the
// stage state shows the outcome. The three sets cover a full declaration, one without a tab name,
// which falls back to the query name, and none at all, which leaves the name "kept" alone.
TEST(SheetNames, ResultSetsTakeTheirQueryTabSettings) {
    StageFixture f;
    for (const char* query : {"orders", "items", "loose"})
        f.add_result_set(query, "kept", {batch_of({1}, {"a"})});
    Query orders;
    orders.name = "orders";
    orders.tab_name = "Sales";
    orders.anchor = "B3";
    orders.header = false;
    orders.autofit = true;
    Query items;
    items.name = "items";
    // "loose" is left out on purpose, to be the result set without a declaration.
    f.binding.set.queries = {orders, items};
    // Two workbooks: the same name in two different outputs passes.
    Output first = output_of("xlsx"), second = output_of("xlsx");
    // Both outputs select "loose". Uniqueness is counted per output, so its name doesn't clash
    // with itself.
    first.queries = std::vector<std::string>{"orders", "loose"};
    second.queries = std::vector<std::string>{"items", "loose"};
    f.add_output(first);
    f.add_output(second);
    ASSERT_TRUE(check_sheet_name(f.state));
    const auto& sets = f.state.result_sets;
    EXPECT_EQ(sets[0].name, "Sales");
    EXPECT_EQ(sets[0].anchor, "B3");
    EXPECT_EQ(sets[0].header, false);
    EXPECT_EQ(sets[0].autofit, true);
    // A query that declares no columns leaves an empty object, which doesn't compare equal to a
    // JSON null.
    EXPECT_EQ(sets[0].columns, Json::object());
    EXPECT_EQ(sets[1].name, "items");
    EXPECT_EQ(sets[1].anchor, std::nullopt);
    EXPECT_EQ(sets[2].name, "kept");
}

}  // namespace
}  // namespace kiv
