/*
 * Checks the renderer a Binding gets for a connection: when it is reused, which values templates
 * see through it, and how missing or ambiguous profiles are reported. Each test fills a
 * PipelineFixture, calls prepare() to build the context, state and pool, then asks
 * binding_renderer for a renderer and passes short templates through rendered(). Project, Binding
 * and request have to be filled in before prepare(), because the context is made from them there.
 * Most failures are compared as whole texts, so their wording is held fixed too.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/binding/binding_renderer.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/tests/binding_run/pipeline_fixture.h"
#include "lib/jinja/value.h"

namespace kiv {
namespace {

using testing::Json;

// Folds success and failure into one string, so a single expectation covers either. The path
// passed here is the one that error texts carry, as in `reports/sales.sql:1: `.
std::string rendered(const Renderer& renderer, const std::string& source) {
    auto text = render_template(renderer, "reports/sales.sql", source, jinja::Value(), false);
    return text ? *text : "error: " + text.error().text();
}

TEST(BindingRenderer, OneRendererPerConnectionNameKeptForTheBinding) {
    testing::PipelineFixture f;
    f.add_sqlite("db");
    f.add_sqlite("other");
    f.binding.set.profile = "db";
    auto& state = f.prepare();
    auto own = binding_renderer(state, std::nullopt);
    auto named = binding_renderer(state, "other");
    ASSERT_TRUE(own && named);
    // The pointers behind the results are compared, so a repeated request has to return the same
    // object, not just an equal one.
    EXPECT_EQ(binding_renderer(state, std::nullopt)->get(), own->get());
    EXPECT_EQ(binding_renderer(state, "other")->get(), named->get());
    EXPECT_NE(own->get(), named->get());
    EXPECT_EQ(state.renderers.size(), 2u);
}

// The Binding's variables under its --var overrides, its target and Set, its connection's
// profile without its secrets, and a live query through the Binding's own pooled session.
TEST(BindingRenderer, RendersWithTheBindingsValuesAndItsSession) {
    testing::PipelineFixture f;
    // The password is declared only to be withheld: the type and target of the same connection
    // stay readable below, while reading the password has to fail.
    f.add_sqlite("db", Json{{"password", "br-pw-1"}});
    f.binding.set.name = "eu";
    f.binding.set.profile = "db";
    f.binding.set.vars = Json{{"region", "eu"}, {"limit", 5}};
    // The override arrives as the text `7` and replaces the declared 5. That `var('limit') + 1`
    // gives 8 shows it reaches the template as a number.
    f.request.vars = {{"limit", "7"}};
    auto& state = f.prepare();
    auto renderer = binding_renderer(state, std::nullopt);
    ASSERT_TRUE(renderer) << renderer.error().message;
    EXPECT_EQ(
        rendered(**renderer, "{{ var('region') }} {{ var('limit') + 1 }} {{ target.name }} {{ run.set }}"),
        "eu 8 dev eu");
    EXPECT_EQ(rendered(**renderer, "{{ connection.type }} {{ connection.target }}"), "sqlite dev");
    EXPECT_TRUE(rendered(**renderer, "{{ connection.password }}").starts_with("error: "));
    EXPECT_EQ(rendered(**renderer, "{{ run_query('select 40 + 2 as n').rows[0].n }}"), "42");
    EXPECT_EQ(state.pool->pooled.count("db"), 1u);
}

// Every renderer of the Binding sees the zone, run date and `now` that its context settled from
// the request's clock, whatever the system clock says.
TEST(BindingRenderer, SeesTheRunItsContextSettled) {
    testing::PipelineFixture f;
    f.add_sqlite("db");
    f.report.timezone = "Asia/Tokyo";
    // 2026-05-01T23:30:00Z, already 2 May in Tokyo.
    const dates::UtcInstant start(std::chrono::sys_days(std::chrono::year(2026) / 5 / 1) +
                                  std::chrono::hours(23) + std::chrono::minutes(30));
    // Tokyo is nine hours ahead of UTC, so 23:30 on 1 May becomes 08:30 on 2 May, and both
    // `run.date` and `run.now` must show the later day.
    f.request.clock = [start] { return std::chrono::system_clock::time_point(start); };
    auto& state = f.prepare();
    // The empty optional asks for the Binding's own renderer, the other for the one of `db`.
    for (const std::optional<std::string>& connection :
         {std::optional<std::string>(), std::optional<std::string>("db")}) {
        auto renderer = binding_renderer(state, connection);
        ASSERT_TRUE(renderer) << renderer.error().message;
        EXPECT_EQ(rendered(**renderer, "{{ run.date }} {{ run.timezone }} {{ run.now }}"),
                  "2026-05-02 Asia/Tokyo 2026-05-02 08:30:00");
    }
}

// A connection asked for by name must be declared, or the call fails with `run_failed`. For the
// Binding's own profile an undeclared name is no error at this point: the renderer is still made,
// and text that needs no connection renders.
TEST(BindingRenderer, NamedConnectionMustExistOwnConnectionMayNot) {
    testing::PipelineFixture f;
    f.binding.set.profile = "missing";
    auto& state = f.prepare();
    auto named = binding_renderer(state, "nowhere");
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().code, ErrorCode(DiagnosticCode::run_failed));
    EXPECT_EQ(named.error().message,
              "connection `nowhere` isn't under `connections:` in " + f.project.profiles.file);
    auto own = binding_renderer(state, std::nullopt);
    ASSERT_TRUE(own) << own.error().message;
    EXPECT_EQ(rendered(**own, "select 1"), "select 1");
}

// profile() says what is wrong with the profile it was asked for: missing, of both roles, or a
// destination that delivers nowhere on the run's target.
TEST(BindingRenderer, ProfileThatCantBeRead) {
    testing::PipelineFixture f;
    f.add_sqlite("db");
    // Destinations are added after add_sqlite(), which replaces the project's profiles with the
    // plugin fixture's and would drop them. Using the name `db` again gives it both roles.
    f.project.profiles.destinations["db"].targets["dev"] = ProfileTarget{"local", Json::object()};
    // The fixture's target is `dev`, so on this run `archive` has no settings to offer.
    f.project.profiles.destinations["archive"].nowhere = {"dev"};
    f.binding.set.profile = "db";
    auto& state = f.prepare();
    auto renderer = binding_renderer(state, std::nullopt);
    ASSERT_TRUE(renderer) << renderer.error().message;
    const std::string at = "error: reports/sales.sql:1: ";
    EXPECT_EQ(rendered(**renderer, "{{ profile('ghost') }}"),
              at + "`profile('ghost')`: no connection profile `ghost` in " + f.project.profiles.file);
    EXPECT_EQ(rendered(**renderer, "{{ profile('ghost', role='destination') }}"),
              at + "`profile('ghost')`: no destination profile `ghost` in " + f.project.profiles.file);
    EXPECT_EQ(rendered(**renderer, "{{ profile('db') }}"),
              at + "`profile('db')`: `db` is both a connection and a destination profile; say which with "
                   "`profile('db', role='connection')` or `role='destination'`");
    // Naming the role settles the clash that makes the bare `profile('db')` fail.
    EXPECT_EQ(rendered(**renderer, "{{ profile('db', role='connection').type }}"), "sqlite");
    EXPECT_EQ(
        rendered(**renderer, "{{ profile('archive') }}"),
        at + "`profile('archive')`: destination `archive`: `dev` delivers nowhere (`deliver: false`), so "
             "it has no settings");
}

}  // namespace
}  // namespace kiv
