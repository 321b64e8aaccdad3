// Destinations rendered for a Binding: which profile each takes, what renders and what doesn't,
// the `destination` value while they render, and which settings count as secrets.

#include "kiv-core/src/outputs/destinations.h"

#include <gtest/gtest.h>

#include "kiv-core/tests/outputs/output_fixture.h"

namespace kiv {
namespace {

using testing::output_of;
using testing::StageFixture;

// Tests fill `loaded` with profiles and `state` with outputs, then call
// resolve_destinations(f.state) and read the results from `state.outputs[i].destinations`.
// `resolved_connections` is set here because add_output_to dereferences it straight away.
struct DestinationFixture : StageFixture {
    DestinationFixture() {
        state.resolved_connections = ResolvedConnections{};
        // Registers the test plugin under the type `filecopy`. `local` and the type `unknown` used
        // below have no entry here, which is what the secrets test compares.
        destination_plugins["filecopy"] = TEST_DESTINATION_PLUGIN_EXECUTABLE;
    }

    // An output with these destinations, the render phase having chosen `profiles` for them.
    void add_output_to(std::vector<Destination> destinations,
                       std::vector<std::optional<std::string>> profiles) {
        Output output = output_of("csv");
        output.destinations = std::move(destinations);
        add_output(output);
        // All outputs share this one flat list, so add_output_to has to be called in output order,
        // with one entry for each destination. A short list would shift the profiles of the
        // outputs added later.
        for (auto& profile : profiles)
            state.resolved_connections->destination_profiles.push_back(std::move(profile));
    }

    void add_profile(const std::string& name, const std::string& type, Json settings = Json::object()) {
        // `dev` is the target the fixture's run uses, so a profile with an entry only under
        // another name counts as having none for the run.
        loaded.profiles.destinations[name].targets["dev"] = ProfileTarget{type, std::move(settings)};
    }
};

Destination destination(std::string profile, std::optional<std::string> path, Json options = Json::object()) {
    return Destination{std::move(profile), std::move(path), {}, std::move(options)};
}

TEST(ResolveDestinations, NothingToRender) {
    // --no-deliver renders nothing, so a broken template there doesn't matter.
    DestinationFixture f;
    f.add_profile("share", "filecopy");
    // The unclosed expression would fail as soon as it was rendered, so success here shows that
    // the path was never touched.
    f.add_output_to({destination("share", "{{ broken(")}, {"share"});
    f.request.no_deliver = true;
    ASSERT_TRUE(resolve_destinations(f.state));
    EXPECT_TRUE(f.state.outputs[0].destinations.empty());

    // No destination anywhere: the template environment isn't even built.
    DestinationFixture g;
    g.add_output_to({}, {});
    // A factory that fails turns an unwanted call into an error of resolve_destinations, which the
    // assertion below would catch.
    g.state.output_renderer = [] { return run_failure(DiagnosticCode::render_failed, "not wanted"); };
    ASSERT_TRUE(resolve_destinations(g.state));
}

TEST(ResolveDestinations, ProfilesByRunningIndex) {
    DestinationFixture f;
    f.add_profile("a", "local");
    f.add_profile("b", "local");
    // A profile listed under `nowhere` for the target has no settings to render with. Its
    // destination stays in the result, but without a path, so the broken template beside it does
    // no harm.
    f.loaded.profiles.destinations["off"].nowhere.insert("dev");
    // The running index goes across outputs: `a` is 0, `off` is 1 and the second output's `b` is
    // 2. The destination that delivers nowhere still uses up its index; if it didn't, the second
    // output would get `off`. The resolved names come from this list and not from rendering `{{
    // first }}` again.
    f.add_output_to({destination("{{ first }}", "x/{{ var('n') }}.csv"), destination("off", "{{ broken(")},
                    {"a", "off"});
    f.add_output_to({destination("{{ second }}", std::nullopt)}, {"b"});
    f.state.output_renderer = [] {
        return RunResult<std::shared_ptr<Renderer>>(testing::daily_renderer({{"n", 7}}));
    };
    ASSERT_TRUE(resolve_destinations(f.state));
    const auto& first = f.state.outputs[0].destinations;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].profile, "a");
    EXPECT_EQ(first[0].path, "x/7.csv");
    EXPECT_EQ(first[1].profile, "off");
    EXPECT_EQ(first[1].path, std::nullopt);
    ASSERT_EQ(f.state.outputs[1].destinations.size(), 1u);
    EXPECT_EQ(f.state.outputs[1].destinations[0].profile, "b");

    // Index 2 is the only destination of the second output, after the two of the first. The
    // results of the first call are cleared so that the second starts from the same state. With no
    // profile name to show, the error quotes the template text as written.
    f.state.resolved_connections->destination_profiles[2].reset();
    for (auto& output : f.state.outputs) output.destinations.clear();
    EXPECT_EQ(resolve_destinations(f.state).error(),
              (RunError{"destination `{{ second }}` has no profile", DiagnosticCode::run_failed}));
}

TEST(ResolveDestinations, OptionsKeepTheirTypes) {
    DestinationFixture f;
    f.add_profile("share", "filecopy", {{"root", "/srv"}});
    // Strings are rendered at any depth, inside the array and the nested object, while the number
    // and the null pass through as they are. A rendered string stays a string: `{{ 1 + 1 }}` gives
    // "2", not 2.
    Json options = Json::parse(
        R"({"retries": 3, "to": ["{{ 'a' ~ 'b' }}", "c"], "nested": {"z": "{{ 1 + 1 }}", "a": null}})");
    f.add_output_to({destination("share", "{{ destination.root }}/x.csv", options)}, {"share"});
    auto done = resolve_destinations(f.state);
    ASSERT_TRUE(done) << done.error().message;
    const auto& resolved = f.state.outputs[0].destinations.at(0);
    EXPECT_EQ(resolved.path, "/srv/x.csv");
    // Comparing the dumped text checks key order as well as types: `z` has to stay ahead of `a`.
    EXPECT_EQ(resolved.options.dump(), R"({"retries":3,"to":["ab","c"],"nested":{"z":"2","a":null}})");
}

TEST(ResolveDestinations, RenderErrors) {
    DestinationFixture f;
    f.loaded.profiles.destinations["elsewhere"].targets["prod"] = ProfileTarget{"filecopy", Json::object()};
    // No entry on the run's target: the path still renders, without a `destination` to read.
    f.add_output_to({destination("elsewhere", "{{ destination.root }}")}, {"elsewhere"});
    auto resolved = resolve_destinations(f.state);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(
        resolved.error().message,
        "output path: daily:1: `destination` only exists while rendering a destination's `path` and options");

    DestinationFixture g;
    g.add_profile("share", "filecopy");
    // The path renders without trouble, so the failure can only come from the option, and the
    // message has to name both the profile and the option key.
    g.add_output_to({destination("share", "ok", {{"to", "{{ missing }}"}})}, {"share"});
    resolved = resolve_destinations(g.state);
    ASSERT_FALSE(resolved);
    EXPECT_TRUE(resolved.error().message.starts_with("destination `share` option `to`: "))
        << resolved.error().message;
}

// The set of secret settings depends on the profile's type as well as on the setting itself, so
// the same settings are looked up under three types.
TEST(ResolveDestinations, SecretSettingsOfAProfile) {
    struct Case {
        const char* type;
        std::vector<std::string> secrets;
    };
    Json settings = {{"host", "db.example"},
                     {"password", "pw-1234567"},
                     {"api_key", "key-1234567"},
                     {"token", "tok-1234567"},
                     {"note", "{{ env_var('KIV_SECRET_NOTE') }}"}};
    // With no plugin known for the type, `password`, `api_key` and `token` all count as secret.
    // For `filecopy` only `token` of these remains, and for `local` none. `note` is secret in all
    // three cases, although its name doesn't suggest it; what sets it apart is its env_var value.
    // `host` never is.
    for (const Case& c : {Case{"unknown", {"note", "password", "api_key", "token"}},
                          Case{"filecopy", {"note", "token"}}, Case{"local", {"note"}}}) {
        DestinationFixture f;
        f.add_profile("p", c.type, settings);
        auto connection = find_profile_entry(f.state, "p", ProfileRole::destination);
        ASSERT_TRUE(connection) << c.type;
        // The vectors are compared in order: `note` comes first although it is the last setting,
        // and the others follow in the order of the settings.
        EXPECT_EQ(connection->secrets, c.secrets) << c.type;
        EXPECT_EQ(connection->kind, c.type);
        EXPECT_EQ(connection->target, "dev");
    }
}

}  // namespace
}  // namespace kiv
