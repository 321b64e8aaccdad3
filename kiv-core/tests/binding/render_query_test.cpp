/*
 * Checks how one query's template becomes a compiled file and a list of rendered statements, and
 * how an output's `when` condition changes a binding's state. The render cases go through
 * QueryRender, which owns a temporary project and calls render_query; the condition cases go
 * through WhenFixture, which calls eval_when on a state built by hand. Both put a buffer behind
 * the event sink, so a case can read the recorded steps afterwards. Failures come back in the
 * result, while the finding about too many SELECTs goes into a separate string beside a successful
 * result.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/render_query.h"
#include "kiv-core/src/binding/when_condition.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/source_resolver.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/render_fixture.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/digest/sha256.h"
#include "lib/jinja/tools/json_value.h"
#include "lib/os/read_file.h"

namespace kiv {
namespace {

using testing::TempFolder;

// Gives null both for an index past the end and for an event of another kind, so one null check
// covers both cases.
const run_events::Step* step_at(const std::vector<RunEvent>& events, std::size_t i) {
    return i < events.size() ? std::get_if<run_events::Step>(&events[i].value) : nullptr;
}

// Holds everything render_query takes. Files, events and the tab finding carry over between render
// calls on one object, so a case that needs a clean start makes a new one.
struct QueryRender {
    TempFolder folder;
    Renderer renderer = testing::build_renderer(testing::render_options(false));
    // Dotted `source.table` names the parse pass is taken to have found. It starts empty, so a
    // query that reaches a `source()` call fails until its name is put here.
    std::vector<std::string> parsed;
    QueryRenderPlace place;
    // Filled by render_query and not cleared between renders.
    std::optional<std::string> tab_error;

    QueryRender() {
        place.project_folder = folder.path();
        place.compiled_folder = folder / "compiled";
        // render_query doesn't make this folder itself: without it the render fails.
        std::filesystem::create_directories(place.compiled_folder);
        std::filesystem::create_directories(folder / "q");
        place.sink = RunEventSink{EventSender(), std::make_shared<EventBuffer>()};
    }

    // Overwrites the one source file before rendering, so a second call acts like an edit to the
    // same query.
    RunResult<std::vector<RenderedStatement>> render(const std::string& sql, bool tab = true) {
        testing::write_file(folder / "q/a.sql", sql);
        // Set again on each call, so a change to `parsed` between two renders takes effect.
        place.parsed_sources = parsed;
        return render_query(place, renderer, Query{.name = "a", .sql_file = "q/a.sql", .tab = tab}, "wh",
                            tab_error);
    }
    // The read isn't checked, so call this only after a render that has written its files.
    std::string compiled(const std::string& extension) {
        return *os::read_whole_file(place.compiled_folder / ("a" + extension));
    }
};

TEST(RenderQuery, WritesCompiledSqlDigestAndStep) {
    QueryRender r;
    auto statements = r.render("{% set t = 'orders' %}select * from {{ t }}");
    ASSERT_TRUE(statements) << statements.error().message;
    EXPECT_EQ(r.compiled(".sql"), "select * from orders");
    // The digest is taken from the rendered text, not from the template with its `set` block.
    EXPECT_EQ(r.compiled(".sha256"), digest::sha256_hex("select * from orders"));
    ASSERT_EQ(statements->size(), 1u);
    const auto& s = statements->front();
    EXPECT_EQ(s.query, "a");
    EXPECT_EQ(s.connection, "wh");
    EXPECT_EQ(s.file, "q/a.sql");
    EXPECT_EQ(s.compiled_file, "compiled/a.sql");
    EXPECT_EQ(s.sql, "select * from orders");
    EXPECT_TRUE(s.makes_tab);
    EXPECT_FALSE(s.holds_secret);
    EXPECT_EQ(s.kind, StatementKind::Query);
    const auto* step = step_at(r.place.sink.buffer->events, 0);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->verb, "Rendered");
    EXPECT_EQ(step->message, "q/a.sql");
    EXPECT_EQ(step->level, StepLevel::debug);
}

// Compiled files are rewritten in place: each render leaves exactly its own text, whatever the
// earlier render left there, longer, shorter, the same or a prefix of it.
TEST(RenderQuery, RenderingAgainLeavesExactlyTheNewText) {
    // One object serves the whole loop; a new one each time would start with an empty compiled
    // folder and have no earlier text to overwrite.
    QueryRender r;
    // Writing `select 2` over `select 22` without cutting the file would leave `select 22`, which
    // is still valid SQL but another query.
    for (const char* sql :
         {"select 1 from a_long_table_name", "select 2", "select 2", "", "select 22", "select 2"}) {
        SCOPED_TRACE(sql);
        // `tab` is false because the empty text has no statements, which is an error for a query
        // that makes a tab.
        ASSERT_TRUE(r.render(sql, false));
        EXPECT_EQ(r.compiled(".sql"), sql);
        EXPECT_EQ(r.compiled(".sha256"), digest::sha256_hex(sql));
    }
}

TEST(RenderQuery, DigestOfEmptySqlHasNoLineBreak) {
    QueryRender r;
    ASSERT_TRUE(r.render("", false));
    // The whole file is compared, so a line break after the hex digits would fail here, as would
    // hashing the text with one added.
    EXPECT_EQ(r.compiled(".sha256"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The digest of a secret-bearing query is that of the masked text: a digest of the secret
// itself would let a short password be found by trying candidates.
TEST(RenderQuery, SecretIsMaskedInFileAndDigest) {
    // The value has to be registered before the render, or there would be nothing to mask.
    secret_store().register_literal_values({"rq-hunter-22"});
    QueryRender r;
    auto statements = r.render("create temp table x as select 'rq-hunter-22' as p; select * from x");
    ASSERT_TRUE(statements) << statements.error().message;
    EXPECT_EQ(r.compiled(".sql"), "create temp table x as select '*****' as p; select * from x");
    // The digest matches the masked file as it stands on disk, so the two can be compared without
    // knowing the secret.
    EXPECT_EQ(r.compiled(".sha256"), digest::sha256_hex(r.compiled(".sql")));
    EXPECT_NE(r.compiled(".sha256"),
              digest::sha256_hex("create temp table x as select 'rq-hunter-22' as p; select * from x"));
    ASSERT_EQ(statements->size(), 2u);
    // The literal occurs only in the first statement, yet both are marked: the mark follows the
    // query as a whole.
    for (const auto& s : *statements) EXPECT_TRUE(s.holds_secret);
    // Only the plugin sees the secret.
    EXPECT_EQ(statements->front().sql, "create temp table x as select 'rq-hunter-22' as p");
}

TEST(RenderQuery, StatementsLinesKindsAndTabs) {
    // The three vectors run in parallel, with one entry per statement in order.
    struct Case {
        const char* sql;
        bool tab;
        std::vector<std::uint64_t> lines;
        std::vector<StatementKind> kinds;
        std::vector<bool> tabs;
        std::optional<std::string> tab_error;
    };
    using K = StatementKind;
    const Case cases[] = {
        {"select 1;\nselect 2;",
         true,
         {1, 2},
         {K::Query, K::Query},
         {false, true},
         "q/a.sql:1: `a` has more than one SELECT, but one .sql file makes one tab (from its last "
         "statement); put "
         "each tab's query in its own .sql file and list each in `queries:`"},
        {"select 1;\nselect 2;", false, {1, 2}, {K::Query, K::Query}, {false, false}, std::nullopt},
        {"create temp table t as select 1;\nselect * from t",
         true,
         {1, 2},
         {K::CreateTemp, K::Query},
         {false, true},
         std::nullopt},
        // The code of a statement begins after its leading comments.
        {"delete from t;\n\n\n\n-- one\n/* two */\nselect 1",
         true,
         {1, 7},
         {K::Other, K::Query},
         {false, true},
         std::nullopt},
        {"-- only a comment\n", false, {}, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        QueryRender r;
        auto statements = r.render(c.sql, c.tab);
        ASSERT_TRUE(statements) << c.sql << ": " << statements.error().message;
        std::vector<std::uint64_t> lines;
        std::vector<StatementKind> kinds;
        std::vector<bool> tabs;
        for (const auto& s : *statements) {
            lines.push_back(s.line);
            kinds.push_back(s.kind);
            tabs.push_back(s.makes_tab);
        }
        EXPECT_EQ(lines, c.lines) << c.sql;
        EXPECT_EQ(kinds, c.kinds) << c.sql;
        EXPECT_EQ(tabs, c.tabs) << c.sql;
        EXPECT_EQ(r.tab_error, c.tab_error) << c.sql;
    }
}

TEST(RenderQuery, FirstTabFindingIsKept) {
    QueryRender r;
    // Stands for a finding left by an earlier query. The two SELECTs below would give one of their
    // own, but the first is kept.
    r.tab_error = "earlier";
    ASSERT_TRUE(r.render("select 1; select 2"));
    EXPECT_EQ(r.tab_error, "earlier");
}

TEST(RenderQuery, Failures) {
    struct Case {
        const char* sql;  // null: no file
        bool tab;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, true, "q/a.sql: No such file or directory"},
        {"select 1\n{{ nope( }}", true, "q/a.sql:2: "},
        {"-- nothing\n", true,
         "q/a.sql: `a` makes a tab but has no statements; add a query, or `tab: false` if it's meant to be "
         "empty"},
    };
    // QueryRender::render isn't used here because it would create the source file, which the null
    // row needs to be absent.
    for (const Case& c : cases) {
        QueryRender r;
        if (c.sql) testing::write_file(r.folder / "q/a.sql", c.sql);
        r.place.parsed_sources = r.parsed;
        auto statements = render_query(
            r.place, r.renderer, Query{.name = "a", .sql_file = "q/a.sql", .tab = c.tab}, "wh", r.tab_error);
        ASSERT_FALSE(statements) << c.message;
        // Only the start is compared, as the template engine's own words follow `q/a.sql:2: `. The
        // line is 2 because the broken expression comes after `select 1` and a line break.
        EXPECT_EQ(statements.error().message.substr(0, c.message.size()), c.message);
        EXPECT_EQ(statements.error().code, ErrorCode(DiagnosticCode::run_failed));
    }
}

TEST(RenderQuery, CompiledFolderMissingFailsWithSystemText) {
    QueryRender r;
    // Only the compiled folder is missing. The source file is still written and readable, so the
    // failure comes from writing the result.
    r.place.compiled_folder = r.folder / "none";
    auto statements = r.render("select 1");
    ASSERT_FALSE(statements);
    EXPECT_EQ(statements.error().message, "No such file or directory");
}

TEST(FindUnparsedSource, FirstUseMissingFromParsePass) {
    const std::vector<std::string> parsed = {"sales.orders", "lake.t"};
    struct Case {
        std::vector<SourceUse> uses;
        std::optional<SourceUse> expected;
    };
    // The first use in order that isn't in `parsed` is returned: with `lake.x` and `shop.y` both
    // absent, that is `lake.x`. In the last row the empty table name still adds its dot, giving
    // `sales.orders.`, which differs from `sales.orders`.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"sales", "orders"}, {"lake", "t"}}, std::nullopt},
        {{{"sales", "orders"}, {"lake", "x"}, {"shop", "y"}}, SourceUse{"lake", "x"}},
        // The name pair is compared as one dotted text.
        {{{"sales.orders", ""}}, SourceUse{"sales.orders", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_unparsed_source(c.uses, parsed), c.expected);
}

// A renderer that resolves source('sales', 'orders') with double-quote quoting.
class QuotingProfiles final : public ProfileProvider {
  public:
    // Fails for any name and role, so a source resolved here can't draw on a profile entry; only
    // the quote character is on offer.
    std::expected<Connection, std::string> find_profile_entry(std::string_view,
                                                              std::optional<ProfileRole>) const override {
        return std::unexpected(std::string("no profiles here"));
    }
    std::expected<std::optional<std::string>, std::string> identifier_quote_char(
        std::string_view) const override {
        return std::optional<std::string>("\"");
    }
};

TEST(RenderQuery, SourceReachedOnlyAtRunTimeFails) {
    QueryRender r;
    RendererOptions options = testing::render_options(false);
    options.profiles = std::make_shared<QuotingProfiles>();
    options.connection_type = "sqlite";
    // The source and its table are declared, so the call resolves and the failure below comes from
    // the comparison with the parse pass, not from an unknown source.
    Source sales{.name = "sales"};
    sales.tables.push_back(SourceTable{.name = "orders"});
    options.sources = make_source_resolver(
        {{"sales", sales}}, std::make_shared<const Limited>(
                                testing::march_15(), nlohmann::ordered_json::object(), VarOverrides{}));
    // Replaced before the first render, so all the renders below share one renderer and could see
    // each other's recorded uses.
    r.renderer = testing::build_renderer(options);

    // A use left over from an earlier render through the same renderer is not this query's.
    ASSERT_TRUE(render_template(r.renderer, "x", "{{ source('sales', 'orders') }}", jinja::Value(), false));
    // `parsed` is still empty, so this render would fail if the use recorded just above were
    // counted.
    ASSERT_TRUE(r.render("select 1"));

    auto statements = r.render("select * from {{ source('sales', 'orders') }}");
    ASSERT_FALSE(statements);
    EXPECT_EQ(
        statements.error().message,
        "q/a.sql: `source('sales', 'orders')` was reached while rendering `a`, but the parse pass didn't "
        "find "
        "it. The parse pass renders without data (`run_query()` returns no rows, `connection.*` nothing), so "
        "it can't see a `source()` that depends on them; call it where it's reached either way");
    // The same SQL now passes, so the list of parsed names alone made the difference.
    r.parsed = {"sales.orders"};
    EXPECT_TRUE(r.render("select * from {{ source('sales', 'orders') }}"));
}

// The members point at each other by address, so an object must stay where it was constructed; a
// copy or move would leave pointers to the old one. `context` has to be declared before `state`,
// which is built from it.
struct WhenFixture {
    Report report;
    PlannedBinding binding;
    BindingContext context;
    BindingState state{context};
    Renderer renderer = testing::build_renderer(testing::render_options(false));

    explicit WhenFixture(std::vector<Output> outputs) {
        report.file = "reports/daily.yml";
        binding.report = &report;
        binding.set.outputs = std::move(outputs);
        context.report = &report;
        context.binding = &binding;
        // One state per planned output, index for index, because eval_when and skip_output address
        // an output by its position.
        state.outputs.resize(binding.set.outputs.size());
        context.sink = RunEventSink{EventSender(), std::make_shared<EventBuffer>()};
    }
    // The parameter hides the member of the same name: here `context` is the data the condition is
    // rendered with, not the BindingContext.
    RunResult<bool> eval(std::size_t position, const nlohmann::ordered_json& context) {
        return eval_when(state, position, renderer, jinja::value_from_json(context));
    }
};

TEST(EvalWhen, ConditionsDecideAndFalseSkips) {
    // The braces build nested objects in which `results.a.row_count` is 0, so the first condition
    // below is false.
    const nlohmann::ordered_json context = {{"results", {{"a", {{"row_count", 0}}}}}};
    WhenFixture f(
        {Output{.name = "daily", .when = "results.a.row_count > 0"}, Output{.when = "true"}, Output{}});

    // A false condition is a successful result holding false, not an error. It also marks the
    // output as skipped, so the caller doesn't have to.
    EXPECT_EQ(f.eval(0, context), false);
    EXPECT_EQ(f.state.outputs[0].when, false);
    EXPECT_EQ(f.state.outputs[0].status, OutputStatus::skipped);
    EXPECT_EQ(f.state.outputs[0].delivery_note, "skipped: `when` is false (results.a.row_count > 0)");
    const auto* step = step_at(f.state.context.sink.buffer->events, 0);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->level, StepLevel::info);
    EXPECT_EQ(step->verb, "Skipped");
    EXPECT_EQ(step->message, "output `daily`: `when` is false (results.a.row_count > 0)");

    EXPECT_EQ(f.eval(1, context), true);
    EXPECT_EQ(f.state.outputs[1].when, true);
    // A true condition is recorded in `when` but sets no status.
    EXPECT_EQ(f.state.outputs[1].status, std::nullopt);

    // No condition: nothing is rendered or recorded.
    EXPECT_EQ(f.eval(2, context), true);
    EXPECT_EQ(f.state.outputs[2].when, std::nullopt);
    // Still only the `Skipped` step of the first output; the true condition sent no event.
    EXPECT_EQ(f.state.context.sink.buffer->events.size(), 1u);
}

TEST(EvalWhen, RenderFailureNamesOutputByPositionAndRecordsNothing) {
    WhenFixture f({Output{.name = "a"}, Output{.when = "nope("}});
    auto held = f.eval(1, nlohmann::ordered_json::object());
    ASSERT_FALSE(held);
    // The output has no name, so the message counts it from one: position 1 becomes `output 2`.
    EXPECT_TRUE(held.error().message.starts_with("output 2: `when` `nope(`: ")) << held.error().message;
    EXPECT_EQ(held.error().message.find("reports/daily.yml"), std::string::npos) << held.error().message;
    // Both stay unset, so an output whose condition couldn't be evaluated isn't mistaken for one
    // whose condition was false.
    EXPECT_EQ(f.state.outputs[1].when, std::nullopt);
    EXPECT_EQ(f.state.outputs[1].status, std::nullopt);
}

TEST(SkipOutput, ReplacesEarlierNote) {
    WhenFixture f({Output{}, Output{}});
    f.state.outputs[1].delivery_note = "earlier";
    skip_output(f.state, 1, "no rows");
    // The note gains the prefix `skipped: `, while the step below names the output instead.
    EXPECT_EQ(f.state.outputs[1].delivery_note, "skipped: no rows");
    EXPECT_EQ(step_at(f.state.context.sink.buffer->events, 0)->message, "output 2: no rows");
}

}  // namespace
}  // namespace kiv
