/*
 * Decides which connection each query of a report runs on, and checks the findings when that can't
 * be decided. The fixture holds a project built in memory, while the SQL texts are real files in a
 * temporary folder, because the resolver reads them from there. A test fills a Set, writing its
 * queries' files on the way, then calls `resolve`, which flattens connections, used sources and
 * findings into one text that is compared whole, so an extra finding fails a test as surely as a
 * missing one. What the text leaves out, the source relations and the planned SQL, is read
 * afterwards from `last`.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/render/run_context_builder.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

// A project whose sources live on connections `a` and `b` (or on none), with a report `r`.
class Resolution : public ::testing::Test {
  protected:
    // The three sources cover the ways a source can take part: `on_a` names its connection
    // plainly, `on_b` gives it as a template that must be rendered to get `b`, and `free` names
    // none.
    void SetUp() override {
        project.name = "proj";
        // The `sql_file` paths and the lookup and macro files are relative to this folder, so it
        // must be the one the tests write into.
        project.project_folder = folder.path();
        project.sources["on_a"] =
            Source{.name = "on_a", .profile = "a", .tables = {SourceTable{.name = "t"}}};
        project.sources["on_b"] = Source{.name = "on_b",
                                         .profile = "{{ 'b' }}",
                                         .tables = {SourceTable{.name = "t"}, SourceTable{.name = "u"}}};
        project.sources["free"] =
            Source{.name = "free", .schema = "raw", .tables = {SourceTable{.name = "t"}}};
        report.name = "r";
        // Findings about the report or a profile value are placed in this file unless something
        // more precise is known. It doesn't have to exist: no test writes it.
        report.file = "reports/r.yml";
    }

    // Writes the SQL to `reports/<name>.sql` and returns a Query that refers to it. Using a name
    // again overwrites the file, so two queries of one Set need different names. An empty
    // `profile` means the query sets none, and `tab = false` makes it a setup query.
    Query query(const std::string& name, const std::string& sql, std::optional<std::string> profile = {},
                bool tab = true) {
        testing::write_file(folder / "reports" / (name + ".sql"), sql);
        return Query{
            .name = name, .sql_file = "reports/" + name + ".sql", .profile = std::move(profile), .tab = tab};
    }

    // Each query's connection and sources, then every finding, one line each.
    std::string resolve(const Set& set) {
        // `dev` is the target that the planned-SQL test declares for its connection; the two names
        // have to match.
        RenderRequest request{.target = "dev"};
        ResolvedConnections result = resolve_render_connections(project, report, set, set.vars, request);
        std::string out;
        for (const ResolvedQuery& q : result.queries) {
            // A dash stands for a query left without a connection. The sources follow as
            // `source.table`, so a query on `b` that reads two tables gives `q on b on_b.t
            // on_b.u`.
            out += fmt::format("{} on {}", q.name, q.connection.value_or("-"));
            for (const auto& key : q.depends_on) out += " " + key;
            out += "\n";
        }
        for (const auto& p : result.destination_profiles)
            out += fmt::format("destination {}\n", p.value_or("-"));
        // Formats errors and warnings alike: list name, code, file, the line if there is one, then
        // the message, as in `error parse-failed reports/q.sql:1: ...`.
        auto findings = [&](const char* list, const std::vector<ConnectionFinding>& found) {
            for (const ConnectionFinding& f : found) {
                out += fmt::format("{} {} {}{}: {}\n", list, code_name(f.code), f.file.string(),
                                   f.line ? fmt::format(":{}", *f.line) : "", f.message);
            }
        };
        findings("error", result.errors);
        findings("warning", result.warnings);
        // Moved only after the text is complete, since `result` can't be relied on afterwards.
        last = std::move(result);
        return out;
    }

    testing::TempFolder folder;
    Project project;
    Report report;
    // The outcome of the latest `resolve` call, replaced by each further call.
    ResolvedConnections last;
};

// The common end of the message for a query that nothing places. The cases put the report, the Set
// if it is named, and the query in front of it.
constexpr const char* no_connection_tail =
    "has no connection: give it `profile:`, use a source with a `profile:`, or give the report one "
    "(`profile:` "
    "on the report or Set, a folder's `+profile`, or `default_profile` in kiv_project.yml)";

// A query's own profile and the profiles of the sources it reads are claims, and all of them must
// agree. The profile of the Set is a fallback, used when there is no claim. With `a` on the Set
// and a query reading `on_b.u`, the query therefore runs on `b` without a conflict, whereas `a` on
// the query itself is an error.
TEST_F(Resolution, ConnectionOfEachQuery) {
    struct Case {
        const char* what;
        // The profile of the Set, which is the fallback.
        std::optional<std::string> binding;
        std::optional<std::string> set_name;
        std::optional<std::string> query_profile;
        const char* sql;
        std::string expected;
    };
    // A conflict or a failure leaves the query without a connection instead of picking one: SQL
    // that doesn't parse gives a dash even though `main` is there to fall back on. Whitespace is
    // trimmed only from a value that has template syntax, so ` main ` is kept as written while `{{
    // ' main ' }}` becomes `main`. A conflict still lists the sources, but a parse failure lists
    // none.
    const Case cases[] = {
        {"binding profile", "main", {}, {}, "select 1", "q on main\n"},
        {"nothing at all",
         {},
         {},
         {},
         "select 1",
         fmt::format("q on -\nerror no-connection reports/r.yml: report `r`: query `q` {}\n",
                     no_connection_tail)},
        {"label names the Set",
         {},
         "eu",
         {},
         "select 1",
         fmt::format("q on -\nerror no-connection reports/r.yml: report `r`, Set `eu`: query `q` {}\n",
                     no_connection_tail)},
        {"profile agrees with the source",
         {},
         {},
         "a",
         "select * from {{ source('on_a', 't') }}",
         "q on a on_a.t\n"},
        {"profile against the source",
         {},
         {},
         "a",
         "select * from {{ source('on_b', 't') }}",
         "q on - on_b.t\nerror connection-conflict reports/q.sql: report `r`: query `q` can't run on one "
         "connection: query `q` sets `profile: a`, but source `on_b.t` is on connection `b`; one query runs "
         "on "
         "one connection\n"},
        {"a source without profile claims nothing",
         "main",
         {},
         {},
         "select * from {{ source('free', 't') }}",
         "q on main free.t\n"},
        {"the binding profile is no claim",
         "a",
         {},
         {},
         "select * from {{ source('on_b', 'u') }}",
         "q on b on_b.u\n"},
        {"the same table twice is one use",
         {},
         {},
         {},
         "{{ source('on_b', 't') }} {{ source('on_b', 'u') }} {{ source('on_b', 't') }}",
         "q on b on_b.t on_b.u\n"},
        {"spaces kept without template syntax", " main ", {}, {}, "select 1", "q on  main \n"},
        {"templated text trimmed", "{{ ' main ' }}", {}, {}, "select 1", "q on main\n"},
        {"renders empty",
         "{{ '' }}",
         {},
         {},
         "select 1",
         "q on -\nerror invalid-profile-value reports/r.yml: `profile` `{{ '' }}` renders empty\n"},
        {"query profile fails",
         {},
         {},
         "{{ nope }}",
         "select 1",
         "q on -\nerror invalid-profile-value reports/r.yml: report `r`: `profile` of query `q` `{{ nope "
         "}}`: "
         "'nope' is undefined\n"},
        {"sql does not parse",
         "main",
         {},
         {},
         "select {{ 1 +",
         "q on -\nerror parse-failed reports/q.sql:1: report `r`: query `q` doesn't parse: unexpected end of "
         "template, expected '}}'\n"},
        {"undeclared source",
         "main",
         {},
         {},
         "{{ source('nope', 't') }}",
         "q on -\nerror parse-failed reports/q.sql:1: report `r`: query `q` doesn't parse: `source('nope', "
         "'t')`: no source `nope` is declared (declared: free, on_a, on_b)\n"},
    };
    for (const Case& c : cases) {
        Set set{.name = c.set_name, .profile = c.binding};
        // Every case writes its SQL to the same `q.sql`, so this has to come before the `resolve`
        // call of that case.
        set.queries.push_back(query("q", c.sql, c.query_profile));
        EXPECT_EQ(resolve(set), c.expected) << c.what;
    }
}

// Each query lists what it reads itself, while the result's map holds every relation once,
// whichever query used it.
TEST_F(Resolution, SourcesListedOnceAcrossQueries) {
    Set set;
    set.queries.push_back(query("one", "{{ source('free', 't') }}", "x"));
    set.queries.push_back(query("two", "{{ source('free', 't') }} {{ source('on_a', 't') }}"));
    // `free` has no connection to claim, so the same table is read on `x` by the first query and
    // on `a` by the second, where `on_a` decides.
    EXPECT_EQ(resolve(set), "one on x free.t\ntwo on a free.t on_a.t\n");
    ASSERT_EQ(last.sources.size(), 2u);
    // The table sets no identifier of its own, so its name `t` takes that place; the schema is
    // inherited from the source.
    EXPECT_EQ(last.sources.at("free.t"),
              (SourceRelation{.source = "free", .table = "t", .schema = "raw", .identifier = "t"}));
    EXPECT_EQ(last.sources.at("on_a.t").profile, "a");
}

TEST_F(Resolution, ProfileOriginPlacesTheFinding) {
    Set set{
        .profile = "{{ '' }}",
        .profile_origin = ProfileOrigin{.line = 4, .file = "kiv_project.yml", .label = "`default_profile`"}};
    set.queries.push_back(query("q", "select 1"));
    EXPECT_EQ(resolve(set),
              "q on -\nerror invalid-profile-value kiv_project.yml:4: `default_profile` `{{ '' }}` renders "
              "empty\n");
}

TEST_F(Resolution, UnreadableSqlFileHasOneFinding) {
    Set set;
    // Built by hand because `query` would create the file. The expected text has one error: a
    // query that couldn't be read isn't also reported as having no connection.
    set.queries.push_back(Query{.name = "gone", .sql_file = "reports/gone.sql"});
    EXPECT_EQ(resolve(set),
              "gone on -\nerror parse-failed reports/gone.sql: can't read it: No such file or directory\n");
}

// Destination profiles are listed flat, across outputs and in their order. One that fails keeps
// its place as an empty entry, so positions in the list still match the destinations.
TEST_F(Resolution, DestinationProfiles) {
    Set set{.profile = "main"};
    set.outputs.push_back(
        Output{.destinations = {Destination{.profile = "share"}, Destination{.profile = "{{ 'mail' }}"}}});
    set.outputs.push_back(Output{.destinations = {Destination{.profile = "{{ '' }}"}}});
    EXPECT_EQ(
        resolve(set),
        "destination share\ndestination mail\ndestination -\nerror invalid-profile-value reports/r.yml: "
        "report `r`: destination `profile` `{{ '' }}` renders empty\n");
}

// Temp tables and `SET`s live in one session, so a setup query is useless to tabs on another
// connection. The warning appears when there are tabs and none of them shares the setup's
// connection: tabs on `b` and `a` give none, since the second still benefits, and tabs on `b` and
// `c` give one.
TEST_F(Resolution, SetupQueryOnAnotherConnection) {
    // The message names the first tab as its example; `t2` on `c` isn't mentioned.
    const std::string warning =
        "warning setup-on-other-connection reports/r.yml: report `r`: setup query `setup` (`tab: false`) "
        "runs on "
        "connection `a`, but the tabs after it run elsewhere (`t1` on `b`); its temp tables and `SET`s are "
        "only "
        "visible on `a`\n";
    struct Case {
        std::vector<std::optional<std::string>> tabs;  // the profiles of the tabs after the setup query
        std::string expected_warning;
    };
    const Case cases[] = {
        {{"b", "a"}, ""},
        {{"b", "c"}, warning},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // Without a fallback on the Set, each query is placed by its own profile alone.
        Set set{.profile = std::nullopt};
        set.queries.push_back(query("setup", "create temp table x as select 1", "a", false));
        std::string expected = "setup on a\n";
        for (std::size_t i = 0; i < c.tabs.size(); ++i) {
            std::string name = fmt::format("t{}", i + 1);
            set.queries.push_back(query(name, "select 1", c.tabs[i]));
            // The profile can be dereferenced because every case gives its tabs one.
            expected += fmt::format("{} on {}\n", name, *c.tabs[i]);
        }
        EXPECT_EQ(resolve(set), expected + c.expected_warning);
    }
}

// The plan keeps the SQL the Binding's own render would give, rendered strictly with the lookups
// in its connection's form; a query that needs leniency to render, or reads what the Binding may
// see otherwise, leaves none, while its connection is decided all the same.
TEST_F(Resolution, KeepsTheSqlTheBindingWouldRenderAlike) {
    // This type is what the plan reports as its connection type, and it determines how an inline
    // lookup is written into the SQL.
    project.profiles.connections["main"].targets["dev"] = ProfileTarget{.type = "sqlite"};
    testing::write_file(folder / "lookups" / "small.csv", "code\nDE\n");
    project.lookups["small"] = Lookup{.name = "small", .file = "lookups/small.csv"};
    // The same CSV as `small`, loaded through a temp table instead. The difference in outcome
    // between the two lookups thus comes from how they are loaded, not from their content.
    project.lookups["pinned"] =
        Lookup{.name = "pinned", .file = "lookups/small.csv", .load = LookupLoad::temp_table};
    // Gives `dispatch('m')` a macro to find, so that its case leaves no plan because of `dispatch`
    // itself and not because the macro is missing.
    testing::write_file(folder / "macros" / "m.sql", "{% macro default__m() %}1{% endmacro %}");
    project.macro_files = {"macros/m.sql"};
    struct Case {
        const char* what;
        std::vector<const char*> sql;  // one query each
        // The SQL kept for each query, in order, or empty when there must be no plan at all.
        std::optional<std::vector<std::string>> kept;
    };
    // The plan covers all queries or none: when the second of two queries reads `connection.name`,
    // the SQL of the plain `select 1` isn't kept either.
    const Case cases[] = {
        {"a var, a source and an inline lookup",
         {"select {{ var('n') }} from {{ source('free', 't') }}", "select * from {{ ref('small') }}"},
         std::vector<std::string>{"select 5 from raw.t",
                                  "select * from (select column1 as code from (values\n  ('DE')\n))"}},
        {"a connection's value", {"select '{{ connection.name }}'"}, std::nullopt},
        {"a name that isn't defined", {"select '{{ nothing }}'"}, std::nullopt},
        {"a live query's rows", {"{% for row in run_query('select 1') %}{% endfor %}select 1"}, std::nullopt},
        {"the clock's now", {"select '{{ run.now }}'"}, std::nullopt},
        {"dispatch()", {"select {{ dispatch('m')() }}"}, std::nullopt},
        {"a lookup a session loads", {"select * from {{ ref('pinned') }}"}, std::nullopt},
        {"one query of two needs leniency", {"select 1", "select '{{ connection.name }}'"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `var('n')` finds its value here, which is why the first case expects `select 5`.
        Set set{.profile = "main", .vars = {{"n", 5}}};
        for (std::size_t i = 0; i < c.sql.size(); ++i)
            set.queries.push_back(query(fmt::format("q{}", i), c.sql[i]));
        // The text is ignored because the checks below need the structured result in `last`.
        resolve(set);
        EXPECT_TRUE(last.errors.empty());
        // Checked before the plan, and for every case: lacking a plan must neither be an error nor
        // cost the query its connection.
        for (const ResolvedQuery& decided : last.queries)
            EXPECT_EQ(decided.connection, "main") << decided.name;
        if (!c.kept) {
            EXPECT_EQ(last.planned_sql, nullptr);
            continue;
        }
        // The plan is dereferenced below, so a missing one has to end the test here.
        ASSERT_NE(last.planned_sql, nullptr);
        EXPECT_EQ(last.planned_sql->connection_type, "sqlite");
        std::vector<std::string> kept;
        for (const PlannedQuerySql& planned : last.planned_sql->queries) kept.push_back(*planned.sql);
        EXPECT_EQ(kept, *c.kept);
    }
}

// Collects string values at any depth and passes over keys, numbers, booleans and nulls.
// `ordered_json` keeps members as written, so the result follows the order of the text.
TEST(JsonStringLeaves, DepthFirstWithoutKeys) {
    auto value =
        nlohmann::ordered_json::parse(R"({"k": "a", "l": [1, "b", {"m": "c", "n": null}], "o": true})");
    EXPECT_EQ(json_string_leaves(value), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace kiv
