/*
 * Checks how `ref('name')` expands in a template: a SQL file becomes a parenthesised subquery,
 * while a lookup becomes either an inline `values` list or the name of a relation the session
 * loaded. The fixture writes a small project into a temp folder and builds a renderer over it, and
 * the tests render short templates through that. Render errors come back as text starting with
 * `error:`, so good and bad cases share the same comparison. A fake session records each load
 * request, which lets tests check the calls made as well as the SQL.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/src/lookups/lookup_table.h"
#include "kiv-core/src/render/render_session.h"
#include "kiv-core/tests/render_fixture.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using testing::rendered;

// A session that only loads lookups, answering each load with the outcome it was given.
class LoadingSession final : public RenderSession {
  public:
    // The outcome has three forms the tests rely on: a relation that was loaded, an empty optional
    // for a source that can't load lookups, and an error for a load that failed.
    explicit LoadingSession(base::Result<std::optional<LoadedLookup>> outcome)
        : outcome_(std::move(outcome)) {}
    base::Result<SessionResult> run_query(const std::string&, std::uint64_t,
                                          const std::optional<std::string>&) const override {
        // Failing here makes a template that wrongly runs a query show up as error text in the
        // comparison.
        return base::fail("not here");
    }
    base::Result<ColumnTypes> columns(const std::string&, const std::optional<std::string>&) const override {
        return base::fail("not here");
    }
    base::Result<std::optional<LoadedLookup>> load_lookup(const std::string& name,
                                                          const LookupTable& table) const override {
        // Recorded before the outcome is returned, so failed and declined loads are counted too.
        loads.push_back(fmt::format("{} ({} rows)", name, table.rows.size()));
        return outcome_;
    }
    // Mutable because `load_lookup` is const and the renderer holds the session through a pointer
    // to const.
    mutable std::vector<std::string> loads;

  private:
    base::Result<std::optional<LoadedLookup>> outcome_;
};

class Ref : public ::testing::Test {
  protected:
    // Writes the project files anew on each call, so a test that deletes a file must do it after
    // this call or the file comes back. Without a session, lookups have nowhere to be loaded and
    // are inlined.
    Renderer renderer(std::shared_ptr<const RenderSession> session = nullptr,
                      std::uint64_t inline_max_rows = 2) {
        RendererOptions options = testing::render_options(false);
        options.project_dir = folder.path();
        options.variables = nlohmann::ordered_json{{"region", "eu"}};
        auto sql_files = std::make_shared<std::map<std::string, std::string>>();
        for (const char* name : {"orders", "two", "empty", "self", "a", "b", "scoped"}) {
            (*sql_files)[name] = fmt::format("reports/{}.sql", name);
        }
        options.sql_files = sql_files;
        write("reports/orders.sql", "  select * from orders ;\n");
        write("reports/two.sql", "select 1; select 2");
        write("reports/empty.sql", "-- nothing here\n");
        write("reports/self.sql", "select * from {{ ref('self') }}");
        write("reports/a.sql", "select * from {{ ref('b') }}");
        write("reports/b.sql", "select * from {{ ref('a') }}");
        // Each of the three columns probes one scope: the caller's own variable, a project
        // variable and the target.
        write("reports/scoped.sql",
              "select '{{ local is defined }}', '{{ var('region') }}', '{{ target.name }}'");
        write("lookups/small.csv", "code,name\nDE,Germany\nFR,France\n");
        write("lookups/big.csv", "code,name\nDE,Germany\nFR,France\nIT,Italy\n");
        options.lookups["small"] = Lookup{.name = "small", .file = "lookups/small.csv"};
        options.lookups["big"] = Lookup{.name = "big", .file = "lookups/big.csv"};
        // `pinned` and `table` override the row limit in opposite directions: `pinned` stays
        // inline with 3 rows against a limit of 2, and `table` is loaded although its 2 rows would
        // fit.
        options.lookups["pinned"] =
            Lookup{.name = "pinned", .file = "lookups/big.csv", .load = LookupLoad::inline_};
        options.lookups["table"] =
            Lookup{.name = "table", .file = "lookups/small.csv", .load = LookupLoad::temp_table};
        options.lookups["missing"] = Lookup{.name = "missing", .file = "lookups/missing.csv"};
        options.lookup_inline_max_rows = inline_max_rows;
        options.session = std::move(session);
        return testing::build_renderer(options);
    }
    void write(const std::string& file, const std::string& text) { testing::write_file(folder / file, text); }

    testing::TempFolder folder;
};

constexpr const char* small_sql =
    "(select * from (values\n  ('DE', 'Germany'),\n  ('FR', 'France')\n) as t(code, name))";
constexpr const char* big_sql =
    "(select * from (values\n  ('DE', 'Germany'),\n  ('FR', 'France'),\n  ('IT', 'Italy')\n) as t(code, "
    "name))";

TEST_F(Ref, SqlFiles) {
    // One renderer serves all the cases, so repeating `self` and `orders` shows that an earlier
    // cycle or success doesn't change a later answer. The cycle text follows the path until a name
    // repeats: `b` refers to `a`, which refers to `b`.
    const Renderer r = renderer();
    struct Case {
        const char* call;
        std::string expected;
    };
    const Case cases[] = {
        {"ref('orders')", "(\nselect * from orders\n)"},
        {"ref('two')",
         "error: q.sql:1: `ref('two')` needs reports/two.sql to hold exactly one statement, but it has 2"},
        {"ref('empty')",
         "error: q.sql:1: `ref('empty')` needs reports/empty.sql to hold exactly one statement, but it has "
         "0"},
        {"ref('self')", "error: q.sql:1: `ref()` cycle: self \u2192 self"},
        {"ref('self')", "error: q.sql:1: `ref()` cycle: self \u2192 self"},
        {"ref('b')", "error: q.sql:1: `ref()` cycle: b \u2192 a \u2192 b"},
        {"ref('orders')", "(\nselect * from orders\n)"},
        {"ref('nothing')",
         "error: q.sql:1: `ref('nothing')`: no `nothing.sql` and no lookup `nothing` in the project"},
    };
    // fmt turns each doubled brace into a single one, so `{{{{ {} }}}}` with `ref('two')` becomes
    // `{{ ref('two') }}`.
    for (const Case& c : cases)
        EXPECT_EQ(rendered(r, fmt::format("{{{{ {} }}}}", c.call)), c.expected) << c.call;
}

// `local` is set in the calling template yet is undefined inside the file, while `region` and the
// target name are visible there.
TEST_F(Ref, ReferencedFileSeesGlobalsNotTheCallersVariables) {
    const Renderer r = renderer();
    EXPECT_EQ(rendered(r, "{% set local = 1 %}{{ ref('scoped') }}"), "(\nselect 'false', 'eu', 'dev'\n)");
}

TEST_F(Ref, UnreadableSqlFile) {
    const Renderer r = renderer();
    std::filesystem::remove(folder / "reports/orders.sql");
    EXPECT_EQ(rendered(r, "{{ ref('orders') }}"),
              "error: q.sql:1: can't read reports/orders.sql: No such file or directory");
}

TEST_F(Ref, LookupsInlineOrLoaded) {
    struct Case {
        const char* name;
        // When false, a session is still created but not handed to the renderer, so its list of
        // loads must stay empty.
        bool with_session;
        std::string expected;
        std::vector<std::string> loads;
    };
    // Size and load mode pick a form, but loading also needs a session: `table` asks for a temp
    // table and is still inlined without one.
    const Case cases[] = {
        // At the inline limit (2 rows) it stays inline; one row more is loaded.
        {"small", true, small_sql, {}},
        {"big", true, "temp_big", {"big (3 rows)"}},
        {"big", false, big_sql, {}},
        {"pinned", true, big_sql, {}},
        {"table", true, "temp_table", {"table (2 rows)"}},
        {"table", false, small_sql, {}},
    };
    for (const Case& c : cases) {
        auto session = std::make_shared<LoadingSession>(
            std::optional<LoadedLookup>(LoadedLookup{.relation = fmt::format("temp_{}", c.name)}));
        const Renderer r = renderer(c.with_session ? session : nullptr);
        EXPECT_EQ(rendered(r, fmt::format("{{{{ ref('{}') }}}}", c.name)), c.expected) << c.name;
        EXPECT_EQ(session->loads, c.loads) << c.name;
        EXPECT_EQ(take_render_warnings(r), std::vector<std::string>{}) << c.name;
    }
}

// Three uses over two renders give one load and one warning, so the relation found first is kept
// for the renderer's lifetime.
TEST_F(Ref, LookupWorkedOutOncePerRenderer) {
    auto session = std::make_shared<LoadingSession>(
        std::optional<LoadedLookup>(LoadedLookup{.relation = "\"big\"", .warning = "3 rows took long"}));
    const Renderer r = renderer(session);
    EXPECT_EQ(rendered(r, "{{ ref('big') }} {{ ref('big') }}"), "\"big\" \"big\"");
    std::filesystem::remove(folder / "lookups/small.csv");
    EXPECT_EQ(rendered(r, "{{ ref('big') }}"), "\"big\"");
    EXPECT_EQ(session->loads, std::vector<std::string>{"big (3 rows)"});
    EXPECT_EQ(take_render_warnings(r), std::vector<std::string>{"lookup `big`: 3 rows took long"});
}

TEST_F(Ref, SourceThatCannotLoadWarnsOnce) {
    // An empty optional is a success that means "can't load here", so the lookup falls back to
    // inline SQL instead of failing the render.
    auto session = std::make_shared<LoadingSession>(std::optional<LoadedLookup>());
    const Renderer r = renderer(session);
    EXPECT_EQ(rendered(r, "{{ ref('big') }}{{ ref('big') }}"), std::string(big_sql) + big_sql);
    EXPECT_EQ(rendered(r, "{{ ref('big') }}"), big_sql);
    EXPECT_EQ(
        take_render_warnings(r),
        std::vector<std::string>{"lookup `big` has 3 rows; this source can't load it into a temp table, so "
                                 "it's inlined in the SQL. Data this size probably belongs in a table in the "
                                 "database"});
}

TEST_F(Ref, FailedLoadsAreTriedAgain) {
    auto session = std::make_shared<LoadingSession>(base::fail("the plugin went away"));
    const Renderer r = renderer(session);
    const std::string failed = "error: q.sql:1: loading lookup `big`: the plugin went away";
    EXPECT_EQ(rendered(r, "{{ ref('big') }}"), failed);
    EXPECT_EQ(rendered(r, "{{ ref('big') }}"), failed);
    // Unlike a loaded relation, an error isn't kept: each of the two renders asks the session
    // again.
    EXPECT_EQ(session->loads.size(), 2u);
    EXPECT_TRUE(rendered(r, "{{ ref('missing') }}").starts_with("error: q.sql:1: lookups/missing.csv: "));
}

}  // namespace
}  // namespace kiv
