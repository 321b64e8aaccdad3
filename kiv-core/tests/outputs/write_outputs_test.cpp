// Output files written through the real format plugins: split naming, clashes, the files the
// plugins report, their faults, stops and the template object.

#include "kiv-core/src/outputs/write_outputs.h"

#include "kiv-core/src/outputs/file_plan.h"
#include "kiv-core/tests/outputs/output_fixture.h"
#include "kiv-protocol/src/host/idle_plugins.h"

namespace kiv {
namespace {

using testing::batch_of;
using testing::output_of;
using testing::read_text;
using testing::StageFixture;
namespace fs = std::filesystem;

Json dump_of(const fs::path& path) { return Json::parse(read_text(path)); }

TEST(WriteOutputs, SplitsCsvPerResultSetAndWritesOneFileForOne) {
    StageFixture f;
    f.add_result_set("n", "north", {batch_of({1, 2}, {"a", "b"})});
    f.add_result_set("s", "south", {batch_of({3}, {std::nullopt})});
    f.add_result_set("w", "west", {batch_of({4}, {"d,e"})});
    f.add_output(output_of("csv"));
    Output one = output_of("csv", "single");
    one.queries = std::vector<std::string>{"s"};
    f.add_output(one);
    ASSERT_TRUE(write_outputs(f.state, 0, "sales.csv"));
    ASSERT_TRUE(write_outputs(f.state, 1, "single.csv"));
    EXPECT_EQ(f.recorded(0),
              (std::vector<std::string>{"sales_north.csv", "sales_south.csv", "sales_west.csv"}));
    EXPECT_EQ(f.recorded(1), std::vector<std::string>{"single.csv"});
    EXPECT_EQ(read_text(f.state.context.run_folder / "sales_north.csv"), "id,label\r\n1,a\r\n2,b\r\n");
    EXPECT_EQ(read_text(f.state.context.run_folder / "sales_west.csv"), "id,label\r\n4,\"d,e\"\r\n");
    EXPECT_EQ(read_text(f.state.context.run_folder / "single.csv"), "id,label\r\n3,\r\n");
    EXPECT_EQ(f.steps(), (std::vector<std::string>{
                             "Wrote target/run/daily/default/runs/r1/sales_north.csv (20 B)",
                             "Wrote target/run/daily/default/runs/r1/sales_south.csv (14 B)",
                             "Wrote target/run/daily/default/runs/r1/sales_west.csv (19 B)",
                             "Wrote target/run/daily/default/runs/r1/single.csv (14 B)",
                         }));
    EXPECT_EQ(f.looked_up, (std::vector<std::string>{"csv", "csv"}));
}

TEST(WriteOutputs, WorkbookGetsEveryResultSetAndItsTabSettings) {
    StageFixture f;
    f.add_result_set("orders", "Q1/Q2", {batch_of({1}, {"a"}), batch_of({2, 3}, {"b", std::nullopt})});
    f.add_result_set("empty", "none", {}, batch_of({}, {}).schema);
    f.state.result_sets[0].anchor = "B2";
    f.state.result_sets[0].header = false;
    f.state.result_sets[0].columns = {{"id", {{"width", 10}}}};
    Output workbook = output_of("xlsx");
    workbook.options = {{"fixed", true}};
    f.add_output(workbook);
    ASSERT_TRUE(write_outputs(f.state, 0, "daily.xlsx"));
    EXPECT_EQ(f.recorded(0), std::vector<std::string>{"daily.xlsx"});
    // A one-file output passes a name with a slash on; a schema without batches still
    // arrives as one empty batch.
    EXPECT_EQ(dump_of(f.state.context.run_folder / "daily.xlsx"), Json::parse(R"({
        "format": "xlsx", "options": {"fixed": true},
        "result_sets": [
            {"name": "Q1/Q2", "query": "orders", "result_index": 1, "anchor": "B2", "header": false,
             "columns": {"id": {"width": 10}}},
            {"name": "none", "query": "empty", "result_index": 1}],
        "received": [
            {"columns": [{"name": "id", "type": "Int64"}, {"name": "label", "type": "Utf8"}],
             "batches": [1, 2], "rows": [[1, "a"], [2, "b"], [3, null]]},
            {"columns": [{"name": "id", "type": "Int64"}, {"name": "label", "type": "Utf8"}],
             "batches": [0], "rows": []}]})"));
}

TEST(WriteOutputs, PlansSplitFileNames) {
    struct Case {
        const char* format;
        bool with_template;
        const char* file_name;
        std::size_t result_sets;
        std::vector<std::string> files;
    };
    for (const Case& c : {
             Case{"csv", false, "sales.csv", 3, {"sales_north.csv", "sales_south.csv", "sales_west.csv"}},
             Case{"csv", false, "sales.csv", 1, {"sales.csv"}},
             Case{"parquet", false, "a.b.parquet", 2, {"a.b_north.parquet", "a.b_south.parquet"}},
             Case{"delimited", false, ".csv", 2, {".csv_north", ".csv_south"}},
             Case{"fixed_width", false, "report", 2, {"report_north", "report_south"}},
             Case{"xlsx", false, "book.xlsx", 3, {"book.xlsx"}},
             Case{"csv", true, "sales.csv", 3, {"sales.csv"}},
             Case{"json", false, "sales.json", 3, {"sales.json"}},
         }) {
        SCOPED_TRACE(std::string(c.format) + " " + c.file_name);
        StageFixture f;
        for (const char* name : {"north", "south", "west"})
            f.add_result_set(name, name, {batch_of({1}, {"a"})});
        Output output = output_of(c.format);
        if (c.with_template) output.template_ = OutputTemplate{"book.xlsx", {}};
        f.add_output(output);
        std::vector<std::size_t> selected;
        for (std::size_t i = 0; i < c.result_sets; ++i) selected.push_back(i);
        auto files = plan_output_files(f.state, 0, c.file_name, selected);
        ASSERT_TRUE(files);
        std::vector<std::string> names;
        for (const auto& file : *files) names.push_back(file.file_name);
        EXPECT_EQ(names, c.files);
    }
}

TEST(WriteOutputs, RefusesFilesThatWouldMeetBeforeStartingAPlugin) {
    struct Case {
        const char* name;
        std::vector<const char*> tab_names;
        std::size_t second_output_tabs;  // 0: only one output
        const char* error;
    };
    for (const Case& c : {
             Case{"two unnamed outputs",
                  {"daily"},
                  1,
                  "output 1 and output 2 both write daily.csv; give them different `name:`s or destination "
                  "paths"},
             Case{"a split name with a slash", {"a/b", "c"}, 0, "`a/b` can't be used in a file name"},
             Case{"a split name with a backslash", {"a", "b\\c"}, 0, "`b\\c` can't be used in a file name"},
             Case{
                 "two tabs of one name in a split output",
                 {"north", "north"},
                 0,
                 "output 1 would write daily_north.csv twice: two of its result sets have the same tab name; "
                 "give their queries different `tab_name:`s"},
         }) {
        SCOPED_TRACE(c.name);
        StageFixture f;
        for (const char* tab : c.tab_names) f.add_result_set(tab, tab, {batch_of({1}, {"a"})});
        f.add_output(output_of("csv"));
        if (c.second_output_tabs) {
            f.add_output(output_of("csv"));
            ASSERT_TRUE(write_outputs(f.state, 0, "daily.csv"));
        }
        f.looked_up.clear();
        auto written = write_outputs(f.state, c.second_output_tabs ? 1 : 0, "daily.csv");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), (RunError{c.error, DiagnosticCode::run_failed}));
        EXPECT_TRUE(f.looked_up.empty());
    }
}

TEST(WriteOutputs, WarnsWhenAnOutputGetsNoTab) {
    for (std::size_t outputs : {1u, 2u}) {
        StageFixture f;
        f.add_result_set("q", "q", {batch_of({1}, {"a"})});
        Output output = output_of("csv", "named");
        output.queries = std::vector<std::string>{"other"};
        f.add_output(output);
        if (outputs == 2) f.add_output(output_of("csv"));
        ASSERT_TRUE(write_outputs(f.state, 0, "named.csv"));
        EXPECT_EQ(f.warnings(),
                  std::vector<std::string>{
                      outputs == 1 ? "  no query makes a tab (every query has `tab: false`); no output file "
                                     "was written"
                                   : "  output `named` gets no tab; no output file was written"});
        EXPECT_TRUE(f.recorded(0).empty());
        EXPECT_TRUE(f.looked_up.empty());
    }
}

TEST(WriteOutputs, PluginFaultsAndReportedFiles) {
    struct Case {
        const char* name;
        Json options;
        std::optional<RunError> error;
        std::vector<std::string> recorded;
        std::vector<std::string> warnings;
    };
    const std::string outside = (fs::temp_directory_path() / "elsewhere.xlsx").string();
    for (const Case& c : {
             Case{"fails finish with its own code",
                  {{"fail_finish", {{"message", "disk full"}, {"code", "x/full"}, {"kind", "delivery"}}}},
                  RunError{"xlsx format: disk full", PluginErrorCode{"x/full", ErrorKind::delivery}},
                  {},
                  {}},
             Case{"fails finish with an unknown kind",
                  {{"fail_finish", {{"message", "odd"}, {"code", "x/odd"}, {"kind", "Refused"}}}},
                  RunError{"xlsx format: odd", PluginErrorCode{"x/odd", ErrorKind::internal}},
                  {},
                  {}},
             Case{"fails finish without a code",
                  {{"fail_finish", {{"message", "broken"}}}},
                  RunError{"xlsx format: broken", DiagnosticCode::run_failed},
                  {},
                  {}},
             Case{"warns",
                  {{"warn", "column widths guessed"}},
                  std::nullopt,
                  {"daily.xlsx"},
                  {"  xlsx format: column widths guessed"}},
             Case{"reports an extra file",
                  {{"extra_file", true}},
                  std::nullopt,
                  {"daily.xlsx", "daily.xlsx.extra"},
                  {}},
             Case{"reports a relative path",
                  {{"report_path", "sub/../other.xlsx"}},
                  std::nullopt,
                  {"other.xlsx"},
                  {}},
             Case{"reports a path outside the run folder",
                  {{"report_path", outside}},
                  RunError{"xlsx format: the plugin reported the file " + outside +
                               ", which is outside the run folder ",
                           DiagnosticCode::run_failed},
                  {},
                  {}},
             Case{"reports a path that leaves the run folder",
                  {{"report_path", "../r0/daily.xlsx"}},
                  RunError{"xlsx format: the plugin reported the file ../r0/daily.xlsx, which is outside the "
                           "run folder ",
                           DiagnosticCode::run_failed},
                  {},
                  {}},
         }) {
        SCOPED_TRACE(c.name);
        StageFixture f;
        f.add_result_set("q", "q", {batch_of({1}, {"a"})});
        Output output = output_of("xlsx");
        output.options = c.options;
        f.add_output(output);
        auto written = write_outputs(f.state, 0, "daily.xlsx");
        if (c.error) {
            ASSERT_FALSE(written);
            RunError expected = *c.error;
            if (expected.message.ends_with("run folder "))
                expected.message += f.state.context.run_folder.string();
            EXPECT_EQ(written.error(), expected);
        } else {
            ASSERT_TRUE(written) << written.error().message;
        }
        EXPECT_EQ(f.recorded(0), c.recorded);
        EXPECT_EQ(f.warnings(), c.warnings);
    }
}

TEST(WriteOutputs, StopsAndMissingPluginsEndTheOutputFirst) {
    struct Case {
        const char* name;
        std::optional<StopReason> stop;
        const char* format;
        RunError error;
    };
    for (const Case& c : {
             Case{"cancelled",
                  StopReason::interrupted,
                  "csv",
                  {"the run was cancelled", DiagnosticCode::run_cancelled}},
             Case{"terminated",
                  StopReason::terminated,
                  "csv",
                  {"the run was cancelled", DiagnosticCode::run_cancelled}},
             Case{"timed out",
                  StopReason::timed_out,
                  "csv",
                  {"the run timed out", DiagnosticCode::run_timed_out}},
             Case{"no plugin",
                  std::nullopt,
                  "pdf",
                  {"format/pdf isn't installed", DiagnosticCode::format_failed}},
         }) {
        SCOPED_TRACE(c.name);
        StageFixture f;
        f.add_result_set("q", "q", {batch_of({1}, {"a"})});
        f.add_output(output_of(c.format));
        if (c.stop) f.request.stop.stop(*c.stop);
        auto written = write_outputs(f.state, 0, "daily.csv");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
        EXPECT_FALSE(fs::exists(f.state.context.run_folder / "daily.csv"));
    }
}

TEST(WriteOutputs, SendsTheTemplateObject) {
    StageFixture f;
    fs::create_directories(f.project / "templates");
    std::ofstream(f.project / "templates/book.xlsx") << "not read here";
    f.add_result_set("q", "q", {batch_of({1}, {"a"})});
    Output output = output_of("xlsx");
    output.template_ =
        OutputTemplate{"book.xlsx",
                       {TemplateBinding{"Summary", "q", 0, "A1"},
                        TemplateBinding{"Summary", std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt,
                                        "B1", "{{ var('title') }}"},
                        TemplateBinding{"Notes", std::nullopt, std::nullopt, std::nullopt, true,
                                        std::vector<std::string>{"a"}, "C3"},
                        TemplateBinding{"Summary", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, "B1", "<{{ var('title') }}>"}}};
    f.add_output(output);
    f.state.output_renderer = [] {
        return RunResult<std::shared_ptr<Renderer>>(testing::daily_renderer({{"title", "again"}}));
    };
    auto first = write_outputs(f.state, 0, "daily.xlsx");
    ASSERT_TRUE(first) << first.error().message;
    Json expected = {{"file", (f.project / "templates/book.xlsx").string()},
                     {"bindings", Json::parse(R"([
                         {"sheet": "Summary", "query": "q", "anchor": "A1"},
                         {"sheet": "Summary", "result_index": 2, "cell": "B1", "value": "{{ var('title') }}"},
                         {"sheet": "Notes", "header": true, "columns": ["a"], "cell": "C3"},
                         {"sheet": "Summary", "cell": "B1", "value": "<{{ var('title') }}>"}])")},
                     {"values", {{"Summary!B1", "<again>"}}}};
    EXPECT_EQ(dump_of(f.state.context.run_folder / "daily.xlsx")["template"], expected);

    struct Failure {
        const char* file;
        std::function<RunResult<std::shared_ptr<Renderer>>()> renderer;
        std::string error;
        ErrorCode code;
    };
    auto without_title = [] { return RunResult<std::shared_ptr<Renderer>>(testing::daily_renderer()); };
    auto failing_environment = [] { return run_failure(DiagnosticCode::render_failed, "bad vars"); };
    for (const Failure& c :
         {Failure{"missing.xlsx", without_title, "template file `missing.xlsx` doesn't exist",
                  DiagnosticCode::run_failed},
          Failure{"book.xlsx", without_title,
                  "template value: reports/daily.yml:1: ", DiagnosticCode::run_failed},
          Failure{"book.xlsx", failing_environment, "bad vars", DiagnosticCode::render_failed}}) {
        f.binding.set.outputs[0].template_->file = c.file;
        f.state.output_renderer = c.renderer;
        f.state.outputs[0].files.clear();
        auto written = write_outputs(f.state, 0, "daily.xlsx");
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().message.starts_with(c.error)) << written.error().message;
        EXPECT_EQ(written.error().code, c.code);
    }
}

std::vector<std::uint64_t> running_ids() {
    std::vector<std::uint64_t> ids;
    for (const RunningPlugin& plugin : running_plugins()) ids.push_back(plugin.registry_id);
    return ids;
}

// A run that keeps plugins has its outputs written by one process: the first write's plugin is
// kept when it succeeds and serves the next; one that failed ends and is not kept.
TEST(WriteOutputs, OutputsOfARunThatKeepsPluginsShareOneProcess) {
    StageFixture f;
    IdlePlugins idle;
    f.request.idle_plugins = &idle;
    f.add_result_set("q", "q", {batch_of({1}, {"a"})});
    f.add_output(output_of("xlsx", "first"));
    f.add_output(output_of("xlsx", "second"));
    Output failing = output_of("xlsx", "third");
    failing.options = {{"fail_finish", {{"message", "broken"}}}};
    f.add_output(failing);
    const std::vector<std::uint64_t> before = running_ids();

    ASSERT_TRUE(write_outputs(f.state, 0, "first.xlsx"));
    const std::vector<std::uint64_t> kept = running_ids();
    ASSERT_EQ(kept.size(), before.size() + 1);
    ASSERT_TRUE(write_outputs(f.state, 1, "second.xlsx"));
    EXPECT_EQ(running_ids(), kept);
    EXPECT_FALSE(write_outputs(f.state, 2, "third.xlsx"));
    EXPECT_EQ(running_ids(), before);
    EXPECT_EQ(f.recorded(0), std::vector<std::string>{"first.xlsx"});
    EXPECT_EQ(f.recorded(1), std::vector<std::string>{"second.xlsx"});
}

}  // namespace
}  // namespace kiv
