// A template that reads a live SQLite database through the real source plugin: run_query(),
// columns(), source() and ref() of a lookup loaded into the session, against a golden text.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/pool_render_session.h"
#include "kiv-core/src/project/profiles.h"
#include "kiv-core/src/render/limited.h"
#include "kiv-core/src/render/source_resolver.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/render_fixture.h"
#include "kiv-core/tests/temp_folder.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/host/source_session.h"
#include "lib/os/read_file.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// Lies in the source tree, so a rewrite through KIV_WRITE_GOLDEN changes the source's own golden
// file.
const std::filesystem::path golden = std::filesystem::path(KIV_SOURCE_DIR) / "kiv-core/tests/golden";

// The quote text the plugin itself describes.
class PluginQuote final : public ProfileProvider {
  public:
    // Fails for every name: the tests' connections come from the pool's resolver, and this
    // provider serves only for the quote character.
    std::expected<Connection, std::string> find_profile_entry(std::string_view,
                                                              std::optional<ProfileRole>) const override {
        return std::unexpected(std::string("no profiles here"));
    }
    // Starts a plugin process of its own for each call and opens no database, since the
    // description is requested right after the handshake. The process is closed before the reply
    // is checked, so it ends whether or not describing worked.
    std::expected<std::optional<std::string>, std::string> identifier_quote_char(
        std::string_view) const override {
        auto process =
            plugin_handshake(SQLITE_PLUGIN_EXECUTABLE, std::nullopt, discard_plugin_log(), std::nullopt);
        if (!process) return std::unexpected(fmt_plugin_error(process.error()));
        auto described = describe_plugin(*process);
        close_plugin(std::move(*process));
        if (!described) return std::unexpected(fmt_plugin_error(described.error()));
        return described->identifier_quote;
    }
};

// Gives each test its own folder with a filled shop.db and a lookup file. A test makes a pool
// first and then a renderer on it. Both lead back into the fixture, the pool's resolver through a
// plain pointer to `profiles` and the renderer's session through a callback that captures `this`,
// so neither may be used after the fixture is gone.
class LiveSqlite : public ::testing::Test {
  protected:
    void SetUp() override {
        make_database();
        testing::write_file(folder / "lookups/countries.csv", "code,name\nDE,Germany\nFR,France\n");
        profiles.file = "profiles.yml";
        profiles.connections["shop_db"].targets["dev"] =
            ProfileTarget{"sqlite", Json{{"path", (folder / "shop.db").string()}}};
    }

    // Fills the database through the plugin itself, then closes that process, so the tests open a
    // finished file with processes of their own.
    void make_database() {
        auto process =
            plugin_handshake(SQLITE_PLUGIN_EXECUTABLE, std::nullopt, discard_plugin_log(), std::nullopt);
        ASSERT_TRUE(process) << fmt_plugin_error(process.error());
        testing::write_file(folder / "shop.db", "");  // an empty database
        ASSERT_TRUE(open_connection(*process, Json{{"path", (folder / "shop.db").string()}}, false));
        // The statements run one at a time and in this order, as the insert needs the table. They
        // give no rows of interest, so the batches are dropped.
        for (const char* sql : {"create table sales (region text, amount integer)",
                                "insert into sales values ('DE', 120), ('FR', 80), ('DE', 30)"}) {
            auto done = await_execute_reply(*process, sql, std::nullopt, [](arrow::RecordBatch) {});
            ASSERT_TRUE(done) << fmt_plugin_error(done.error());
        }
        close_plugin(std::move(*process));
    }

    // The tests differ only in `read_only`; the resolver is the same for all of them.
    std::shared_ptr<ConnectionPool> make_pool(bool read_only) {
        auto resolver = std::make_shared<ConnectionResolver>();
        resolver->profiles = &profiles;
        resolver->project_folder = folder.path();
        // Whatever plugin is asked for, the SQLite executable under test is given, so no plugin
        // has to be installed in the project folder.
        resolver->find_plugin = [](const PluginId& id) -> base::Result<PluginExecutable> {
            return PluginExecutable{SQLITE_PLUGIN_EXECUTABLE, id};
        };
        // Passes the settings on as they are: the database path is already final and holds no
        // template to render.
        resolver->render_settings = [](const ConnectionEntry& entry) -> base::Result<Json> {
            return entry.settings;
        };
        auto pool = std::make_shared<ConnectionPool>();
        pool->project_folder = folder.path();
        pool->resolver = std::move(resolver);
        pool->read_only = read_only;
        return pool;
    }

    Renderer renderer(const std::shared_ptr<ConnectionPool>& pool) {
        RendererOptions options = testing::render_options(false);
        options.project_dir = folder.path();
        options.connection_type = "sqlite";
        options.profiles = std::make_shared<PluginQuote>();
        std::map<std::string, Source> sources;
        // Only the table's identifier is set to be quoted, which is where the quote character from
        // PluginQuote is needed. The profile is the same `shop_db` that the session below uses.
        sources["shop"] =
            Source{.name = "shop",
                   .schema = "main",
                   .profile = "shop_db",
                   .tables = {SourceTable{.name = "sales", .quoting = SourceQuoting{.identifier = true}}}};
        options.sources = make_source_resolver(
            sources, std::make_shared<const Limited>(options.context, Json::object(), VarOverrides{}));
        // With temp_table, ref('countries') loads the CSV into the session and gives a relation
        // that queries can select from.
        options.lookups["countries"] =
            Lookup{.name = "countries", .file = "lookups/countries.csv", .load = LookupLoad::temp_table};
        // The session works on the caller's pool, so a test can look at the same connection after
        // rendering. Each statement is appended to `logged` as "label: sql" and a line break.
        options.session = std::make_shared<PoolRenderSession>(
            "shop_db", pool,
            [this](const std::string& label, const std::string& sql) { logged += label + ": " + sql + "\n"; },
            options.context.calendar);
        return testing::build_renderer(options);
    }

    testing::TempFolder folder;
    Profiles profiles;
    std::string logged;
};

TEST_F(LiveSqlite, TemplateAgainstTheDatabase) {
    auto pool = make_pool(false);
    const Renderer r = renderer(pool);
    auto source = os::read_whole_file(golden / "live_render.sql");
    ASSERT_TRUE(source);
    auto out = render_template(r, "live_render.sql", *source, jinja::Value(), false);
    ASSERT_TRUE(out) << out.error().text();
    auto expected = os::read_whole_file(golden / "live_render.txt");
    ASSERT_TRUE(expected);
    // Rewrites the golden file from this run. `expected` was read before that, so a run that
    // changes the text still fails the comparison below, and the next one passes. The golden file
    // has to exist already, because reading it is asserted first.
    if (std::getenv("KIV_WRITE_GOLDEN") != nullptr)
        testing::write_file(golden / "live_render.txt", *out + "-- SQL log\n" + logged);
    // The SQL log is compared along with the rendered text, so an added, missing or reordered
    // statement shows even if the output stays the same.
    EXPECT_EQ(*out + "-- SQL log\n" + logged, *expected);
    close_sessions(*pool);
}

TEST_F(LiveSqlite, FailingQueriesGiveTheirTextMasked) {
    // The value has to be registered and masking switched on before the queries run, so that the
    // second request is recognised as holding a secret.
    secret_store().register_literal_values({"tok-live-9"});
    set_mask_secrets(true);
    auto pool = make_pool(false);
    const Renderer r = renderer(pool);
    // This request holds no secret, so the database's own message comes through.
    EXPECT_EQ(testing::rendered(r, "{{ run_query('select * from nowhere') }}"),
              "error: q.sql:1: run_query() failed: no such table: nowhere");
    // The same missing table, but the statement contains the registered value: the database's
    // message is replaced as a whole, not just the secret within it.
    EXPECT_EQ(
        testing::rendered(r, "{{ run_query(\"select * from nowhere where t = 'tok-live-9'\") }}"),
        "error: q.sql:1: run_query() failed: source error details omitted because the request contains a "
        "masked secret");
    close_sessions(*pool);
}

// An unmanaged report's session stays read-only with a lookup loaded into it.
TEST_F(LiveSqlite, LoadedLookupOnAReadOnlySession) {
    auto pool = make_pool(true);
    const Renderer r = renderer(pool);
    // `~` joins the relation's name to the query, and the CSV has two rows below its header, DE
    // and FR, hence 2.
    EXPECT_EQ(testing::rendered(r, "{{ run_query('select count(*) as n from ' ~ ref('countries'))[0].n }}"),
              "2");
    auto connection = resolve_connection(*pool, "shop_db");
    ASSERT_TRUE(connection);
    // open_source_connection takes the locked session, so the lock comes first and is held until
    // the end of the test.
    LockedSession session(**connection);
    // Shows that the pool gave back the connection the template used, with the load recorded on
    // it; the write below is therefore tried on a session that already holds the lookup.
    EXPECT_TRUE((*connection)->lookup_loaded);
    auto process = open_source_connection(session);
    ASSERT_TRUE(process);
    auto write = await_execute_reply(**process, "insert into sales values ('IT', 1)", std::nullopt,
                                     [](arrow::RecordBatch) {});
    ASSERT_FALSE(write);
    // Looks for SQLite's own word, so that an insert failing for another reason, such as a missing
    // table, doesn't pass as proof of a read-only session.
    EXPECT_NE(fmt_plugin_error(write.error()).find("readonly"), std::string::npos)
        << fmt_plugin_error(write.error());
}

}  // namespace
}  // namespace kiv
