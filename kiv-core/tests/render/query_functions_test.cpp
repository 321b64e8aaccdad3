/*
 * Checks the template functions that reach for data: `run_query`, `columns`, `source` and
 * `lookup`. The QueryFunctions fixture builds a renderer around a RecordingSession, which returns
 * canned answers and writes down each query it is asked as one line of text. Tests render a
 * template and then compare those lines, so they see the SQL, the row limit and the connection
 * that the renderer chose. Lookups are read from a CSV file in the temporary folder and need no
 * session.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/render_session.h"
#include "kiv-core/src/render/source_resolver.h"
#include "kiv-core/tests/render_fixture.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using testing::rendered;

// Answers every query with one column `n` holding 1, and records what it was asked.
class RecordingSession final : public RenderSession {
  public:
    base::Result<SessionResult> run_query(const std::string& sql, std::uint64_t max_rows,
                                          const std::optional<std::string>& connection) const override {
        // A missing connection is recorded as "-", so "on -" in an expectation means that the
        // renderer picked none.
        calls.push_back(fmt::format("run_query {} max {} on {}", sql, max_rows, connection.value_or("-")));
        return SessionResult{{"n"}, {{jinja::Value(1)}}};
    }
    base::Result<ColumnTypes> columns(const std::string& probe,
                                      const std::optional<std::string>& connection) const override {
        // Recorded before the failure below, so a probe that fails still shows up in `calls`.
        calls.push_back(fmt::format("columns {} on {}", probe, connection.value_or("-")));
        if (probe.find("broken") != std::string::npos) return base::fail("no such table: broken");
        return ColumnTypes{{"id", "Int64"}, {"day", "Date32"}};
    }
    base::Result<std::optional<LoadedLookup>> load_lookup(const std::string&,
                                                          const LookupTable&) const override {
        return std::optional<LoadedLookup>();
    }
    mutable std::vector<std::string> calls;
};

class QueryFunctions : public ::testing::Test {
  protected:
    // The fixture keeps its own pointer to the session, so a test can read `calls` after the
    // renderer has used it. Without a session the option stays unset.
    Renderer renderer(bool lenient = false, bool with_session = true) {
        RendererOptions options = testing::render_options(lenient);
        options.project_dir = folder.path();
        // The limit used when a template gives no `max_rows`; it is the "max 50" in the recorded
        // lines.
        options.run_query_max_rows = 50;
        if (with_session) options.session = session;
        std::map<std::string, Source> sources;
        // `a` and `b` sit on different connections so that a statement can mix them. `plain` has
        // neither schema nor profile: its table renders as `plain.t` and brings no connection.
        sources["a"] =
            Source{.name = "a", .schema = "x", .profile = "one", .tables = {SourceTable{.name = "orders"}}};
        sources["b"] =
            Source{.name = "b", .schema = "y", .profile = "two", .tables = {SourceTable{.name = "t"}}};
        sources["plain"] = Source{.name = "plain", .tables = {SourceTable{.name = "t"}}};
        options.sources = make_source_resolver(
            sources, std::make_shared<const Limited>(testing::march_15(), nlohmann::ordered_json::object(),
                                                     VarOverrides{}));
        // The second data row has two empty cells, which LookupRows expects to read as none.
        testing::write_file(folder / "lookups/days.csv", "day,n\n2024-01-31,3\n,\n");
        options.lookups["days"] =
            Lookup{.name = "days",
                   .file = "lookups/days.csv",
                   .columns = {{"day", LookupColumnType::date}, {"n", LookupColumnType::integer}}};
        return testing::build_renderer(options);
    }

    testing::TempFolder folder;
    std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
};

TEST_F(QueryFunctions, RunQueryRowsEveryWay) {
    const Renderer r = renderer();
    EXPECT_EQ(
        rendered(r,
                 "{% for row in run_query('select 1 as n') %}{{ row.n }}{% endfor %} "
                 "{{ run_query('q')[0][0] }} {{ run_query('q')[0]['n'] }} {{ run_query('q').rows[0].n }}"),
        "1 1 1 1");
    EXPECT_EQ(session->calls.front(), "run_query select 1 as n max 50 on -");
    // The output is ignored here; the recorded call shows that both keyword arguments override the
    // defaults.
    rendered(r, "{{ run_query('q', max_rows=3, profile='one') }}");
    EXPECT_EQ(session->calls.back(), "run_query q max 3 on one");
    EXPECT_EQ(rendered(r, "{{ run_query('q', rows=3) }}"), "error: q.sql:1: unknown keyword argument 'rows'");
}

TEST_F(QueryFunctions, ConnectionFromTheSourcesTheSqlNames) {
    const Renderer r = renderer();
    struct Case {
        const char* sql;  // after "{% set a = source('a', 'orders') %}{% set b = source('b', 't') %}"
        std::string expected;
    };
    // A source counts as read when its rendered name stands whole in the SQL. `x.orders` matches,
    // also inside parentheses, while `x.orders_archive` and `zx.orders` contain the same letters
    // but are other tables and get no connection. Two sources on different connections are an
    // error, and an explicit `profile` doesn't settle it: it must agree with each source named.
    const Case cases[] = {
        {"run_query('select * from ' ~ a) }}", "run_query select * from x.orders max 50 on one"},
        {"run_query('select * from ' ~ a ~ '_archive') }}",
         "run_query select * from x.orders_archive max 50 on -"},
        {"run_query('select * from (' ~ a ~ ')') }}", "run_query select * from (x.orders) max 50 on one"},
        {"run_query('select * from z' ~ a) }}", "run_query select * from zx.orders max 50 on -"},
        {"run_query('select * from ' ~ source('plain', 't')) }}",
         "run_query select * from plain.t max 50 on -"},
        {"run_query('select * from ' ~ a ~ ' join ' ~ b) }}",
         "error: q.sql:1: `run_query()`: reads source `a.orders` on connection `one` and source `b.t` on "
         "`two`; one "
         "statement runs on one connection"},
        {"run_query('select * from ' ~ a ~ ' join ' ~ b, profile='one') }}",
         "error: q.sql:1: `run_query()`: `profile='one'` disagrees with source `b.t`, which is on connection "
         "`two`"},
    };
    for (const Case& c : cases) {
        // Emptied for each case so that `calls.at(0)` below belongs to this template and not to an
        // earlier one.
        session->calls.clear();
        // Doubled braces are fmt escapes, so the format yields two `set` tags and an opening "{{
        // "; each case supplies the closing braces itself.
        std::string out = rendered(
            r, fmt::format("{{% set a = source('a', 'orders') %}}{{% set b = source('b', 't') %}}{{{{ {}",
                           c.sql));
        EXPECT_EQ(out.starts_with("error") ? out : session->calls.at(0), c.expected) << c.sql;
    }
}

TEST_F(QueryFunctions, ColumnsProbedOncePerRender) {
    const Renderer r = renderer();
    const std::string twice =
        "{% for c in columns(source('a', 'orders')) %}{{ c.name }} {{ c.type }};{% endfor %}"
        "{{ columns(source('a', 'orders'))|length }}";
    EXPECT_EQ(rendered(r, twice), "id Int64;day Date32;2");
    // `where 1=0` matches no rows, so the probe yields column names and types only. The template
    // calls `columns` twice, yet one probe is recorded.
    EXPECT_EQ(session->calls,
              std::vector<std::string>{"columns select * from x.orders as _kiv_cols where 1=0 on one"});
    rendered(r, twice);
    // The result is kept for one render only: the second render probes again, which makes two
    // calls.
    EXPECT_EQ(session->calls.size(), 2u);
}

TEST_F(QueryFunctions, ColumnsFailures) {
    const Renderer r = renderer();
    EXPECT_EQ(rendered(r, "{{ columns('broken') }}"),
              "error: q.sql:1: `columns('broken')` failed: no such table: broken");
    // Never more than the probe: a relation that brings statements of its own is refused unsent.
    EXPECT_EQ(
        rendered(r, "{{ columns('t where 1=0; delete from t; --') }}"),
        "error: q.sql:1: `columns('t where 1=0; delete from t; --')` failed: a relation is one table or view "
        "name, not statements of its own");
    // Only the `broken` probe reached the session; the relation with extra statements was refused
    // before it was sent.
    EXPECT_EQ(session->calls.size(), 1u);
}

TEST_F(QueryFunctions, WithoutASession) {
    const Renderer r = renderer(false, false);
    EXPECT_EQ(rendered(r, "{{ run_query('select 1') }}"),
              "error: q.sql:1: `run_query()` has no connection here");
    EXPECT_EQ(rendered(r, "{{ columns('t') }}"), "error: q.sql:1: `columns('t')` has no connection here");
}

TEST_F(QueryFunctions, LenientRendersRunNothing) {
    const Renderer r = renderer(true);
    // Lenient results are empty but keep their shape, so `length` and `column()` work on them and
    // a template gets through without a database.
    EXPECT_EQ(
        rendered(r, "{{ run_query('select 1')|length }} {{ run_query('x').column('x') }} {{ columns('t') }}"),
        "0 [] []");
    EXPECT_TRUE(session->calls.empty());
}

TEST_F(QueryFunctions, LookupRows) {
    const Renderer r = renderer(false, false);
    // Dates come out as strings, so `row.day is string` is true for 2024-01-31 and false for the
    // empty cell.
    EXPECT_EQ(rendered(r,
                       "{% for row in lookup('days') %}{{ row.day }} {{ row.n }} {{ row.day is string }};"
                       "{% endfor %}{{ lookup('days').columns }}"),
              "2024-01-31 3 true;none none false;[\"day\", \"n\"]");
    EXPECT_EQ(rendered(r, "{{ lookup('weeks') }}"), "error: q.sql:1: no lookup `weeks` under lookups/");
}

}  // namespace
}  // namespace kiv
