/*
 * Checks what templates can read through `connection`, `profile()` and `destination`, and the
 * exact error text when they can't. FakeProfiles stands behind the renderer and counts lookups,
 * which lets the tests prove when a profile is resolved as well as what it yields. Most tests
 * build a renderer with profile_renderer and compare the output of rendered(), where a failure
 * comes back as text starting with "error: ". The destination is different: it is set on a
 * finished renderer and stays until it is set again.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kiv-core/src/render/connection_values.h"
#include "kiv-core/tests/render_fixture.h"

namespace kiv {
namespace {

using testing::march_15;
using testing::rendered;

// Profiles as the run engine would hand them out, counting the lookups.
class FakeProfiles final : public ProfileProvider {
  public:
    std::expected<Connection, std::string> find_profile_entry(
        std::string_view name, std::optional<ProfileRole> role) const override {
        // Counted before the name is checked, so failed lookups count too.
        ++lookups;
        // A lookup with no role or with the connection role finds `warehouse`; the destination
        // role falls through to the last return. That is how `profile('warehouse',
        // role='destination')` ends in "no profile `warehouse`".
        if (name == "warehouse" && role != ProfileRole::destination) return warehouse();
        if (name == "broken")
            return std::unexpected(std::string("no connection profile `broken` in profiles.yml"));
        return std::unexpected(fmt::format("no profile `{}`", name));
    }
    std::expected<std::optional<std::string>, std::string> identifier_quote_char(
        std::string_view) const override {
        return std::nullopt;
    }

    static Connection warehouse() {
        // The final list declares `password` as secret, while `api_token` and `secret` sit deeper
        // and are not declared, yet the tests expect them to be refused as well. The setting
        // `name` clashes with the profile's own name, and `connection.name` must still give
        // "warehouse", not "shadowed".
        return Connection{"warehouse",
                          "prod",
                          "postgres",
                          nlohmann::ordered_json::parse(R"({"host": "db", "port": 5432, "password": "pw",
                              "options": {"sslmode": "require", "auth": {"api_token": "t"}},
                              "replicas": [{"host": "r1", "secret": "s"}], "name": "shadowed"})"),
                          {"password"}};
    }

    // Mutable because the lookup method is const; tests read it to see how often the provider was
    // asked.
    mutable int lookups = 0;
};

// `setting` is the dotted path to the secret. List positions are left out of it, so
// `replicas[0].secret` is reported as `replicas.secret`.
std::string secret_text(std::string_view setting) {
    return fmt::format(
        "`{}` of profile `warehouse` holds a secret, so templates can't read it (it would end up in compiled "
        "SQL "
        "and logs)",
        setting);
}

// A null `profiles` stands for no loaded profiles.yml, and an empty `connection` for a place that
// has no connection. The two give different errors.
Renderer profile_renderer(std::shared_ptr<const ProfileProvider> profiles,
                          std::optional<std::string> connection, bool lenient = false) {
    RendererOptions options = testing::render_options(lenient);
    options.profiles = std::move(profiles);
    options.connection = std::move(connection);
    return testing::build_renderer(options);
}

TEST(ProfileValues, ConnectionFieldsAndRefusedSecretsAtEveryDepth) {
    auto profiles = std::make_shared<FakeProfiles>();
    const Renderer renderer = profile_renderer(profiles, "warehouse");
    struct Case {
        const char* source;
        std::string expected;
    };
    // The port stays a number, so 5432 + 1 prints 5433. Reading `options.auth` is refused as a
    // whole because it contains `api_token`, and the message names that inner path. `is defined`
    // on a secret is allowed since it doesn't reveal the value. In the last case both `if` blocks
    // print nothing and the length is 0: `connection` is falsy in a condition even though it is
    // configured and prints its name.
    const Case cases[] = {
        {"{{ connection }}", "warehouse"},
        {"{{ connection.type }} {{ connection.name }} {{ connection.profile }} {{ connection.target }}",
         "postgres warehouse warehouse prod"},
        {"{{ connection.port + 1 }} {{ connection.options.sslmode }} {{ connection.replicas[0].host }}",
         "5433 require r1"},
        {"{{ connection.password }}", "error: q.sql:1: " + secret_text("password")},
        {"{{ connection.options.auth.api_token }}",
         "error: q.sql:1: " + secret_text("options.auth.api_token")},
        {"{{ connection.replicas[0].secret }}", "error: q.sql:1: " + secret_text("replicas.secret")},
        {"{{ connection.options.auth }}", "error: q.sql:1: " + secret_text("options.auth.api_token")},
        {"{{ connection.nope }}",
         "error: q.sql:1: profile `warehouse` (target `prod`) has no field `nope`; it has: host, port, "
         "options, "
         "replicas, name"},
        {"{% if connection.password is defined %}read{% endif %}ok", "readok"},
        {"{{ profile('warehouse', role='connection').host }} {{ profile('warehouse') }}", "db warehouse"},
        {"{{ profile('x', role='source') }}",
         "error: q.sql:1: `role='source'` was renamed in KIV 0.2: use `role='connection'`"},
        {"{{ profile('x', role='sink') }}",
         "error: q.sql:1: `role='sink'`: role must be 'connection' or 'destination'"},
        {"{{ profile('x', mode='y') }}", "error: q.sql:1: unknown keyword argument 'mode'"},
        {"{{ profile('broken') }}",
         "error: q.sql:1: `profile('broken')`: no connection profile `broken` in profiles.yml"},
        {"{{ profile('warehouse', role='destination') }}",
         "error: q.sql:1: `profile('warehouse')`: no profile `warehouse`"},
        {"{{ destination }}",
         "error: q.sql:1: `destination` only exists while rendering a destination's `path` and options"},
        {"{{ destination.path_prefix }}",
         "error: q.sql:1: `destination` only exists while rendering a destination's `path` and options"},
        {"{% if target %}t{% endif %}{% if connection %}c{% endif %}{{ connection|length }}", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(rendered(renderer, c.source), c.expected) << c.source;
}

TEST(ProfileValues, TheConnectionIsResolvedOnceAndKeepsItsError) {
    auto profiles = std::make_shared<FakeProfiles>();
    const Renderer renderer = profile_renderer(profiles, "broken");
    EXPECT_EQ(rendered(renderer, "{{ connection }}"), "broken");
    // Printing the bare connection needs just its configured name, so even a broken profile prints
    // without a lookup.
    EXPECT_EQ(profiles->lookups, 0);
    const std::string failed = "error: q.sql:1: `connection`: no connection profile `broken` in profiles.yml";
    EXPECT_EQ(rendered(renderer, "{{ connection.host }}"), failed);
    EXPECT_EQ(rendered(renderer, "{{ connection.port }}"), failed);
    // Both field reads failed with the same text but cost one lookup: the renderer keeps the
    // failed result and doesn't ask again.
    EXPECT_EQ(profiles->lookups, 1);

    EXPECT_EQ(rendered(profile_renderer(nullptr, "warehouse"), "{{ connection.host }}"),
              "error: q.sql:1: `connection`: no profiles.yml is loaded here");
    EXPECT_EQ(rendered(profile_renderer(nullptr, "warehouse"), "{{ profile('p') }}"),
              "error: q.sql:1: `profile('p')`: no profiles.yml is loaded here");
    EXPECT_EQ(
        rendered(profile_renderer(profiles, std::nullopt), "{{ connection.host }}"),
        "error: q.sql:1: `connection`: no connection here: this isn't a query's SQL and the Binding inherits "
        "no `profile`");
}

TEST(ProfileValues, RenderingWithoutADestinationOrConnectionIsAFindingInMarkdownToo) {
    auto profiles = std::make_shared<FakeProfiles>();
    const Renderer renderer = profile_renderer(profiles, std::nullopt);
    // The markdown flag must not soften these errors, so both modes run the same checks.
    for (bool markdown : {false, true}) {
        auto destination = render_template(renderer, "m.md", "{{ destination }}", jinja::Value(), markdown);
        ASSERT_FALSE(destination);
        // `message` holds the bare text, without the "error: q.sql:1: " prefix that rendered()
        // shows.
        EXPECT_EQ(destination.error().message,
                  "`destination` only exists while rendering a destination's `path` and options");
        auto connection = render_template(renderer, "m.md", "{{ connection }}", jinja::Value(), markdown);
        ASSERT_FALSE(connection);
        EXPECT_TRUE(connection.error().message.starts_with("`connection`: no connection here")) << markdown;
    }
}

TEST(ProfileValues, TheDestinationSlotStandsForTheDestinationBeingRendered) {
    const Renderer renderer = profile_renderer(std::make_shared<FakeProfiles>(), "warehouse");
    // `token` is in the secret list, so the destination is held to the same refusal as the
    // connection, with its own profile name in the message.
    Connection outbox{
        "outbox", "prod", "sftp", nlohmann::ordered_json{{"path_prefix", "/in"}, {"token", "t"}}, {"token"}};
    set_destination(renderer, outbox);
    EXPECT_EQ(rendered(renderer, "{{ destination }} {{ destination.path_prefix }} {{ destination.type }}"),
              "outbox /in sftp");
    EXPECT_EQ(rendered(renderer, "{{ destination.token }}"),
              "error: q.sql:1: `token` of profile `outbox` holds a secret, so templates can't read it (it "
              "would end "
              "up in compiled SQL and logs)");
    // Clearing the slot brings the error back, so a destination doesn't linger for later renders
    // with the same renderer.
    set_destination(renderer, std::nullopt);
    EXPECT_TRUE(rendered(renderer, "{{ destination }}").starts_with("error: "));
}

TEST(ProfileValues, TheParsePassLooksNothingUp) {
    auto profiles = std::make_shared<FakeProfiles>();
    // In lenient mode field chains on the three names render as empty text, whatever their depth.
    // The square brackets in the template show that nothing else was printed.
    const Renderer lenient = profile_renderer(profiles, "warehouse", true);
    EXPECT_EQ(rendered(lenient,
                       "[{{ connection }}{{ connection.settings.port }}{{ destination.x }}"
                       "{{ profile('anything').port }}]"),
              "[]");
    // Leniency covers missing values, not wrong calls: a bad role and a call to an unknown method
    // still fail.
    EXPECT_EQ(rendered(lenient, "{{ profile('x', role='sink') }}"),
              "error: q.sql:1: `role='sink'`: role must be 'connection' or 'destination'");
    EXPECT_EQ(rendered(lenient, "{{ connection.x() }}"), "error: q.sql:1: map has no method named x");
    EXPECT_EQ(profiles->lookups, 0);
}

}  // namespace
}  // namespace kiv
