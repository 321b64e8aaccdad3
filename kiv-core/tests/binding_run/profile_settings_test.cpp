/*
 * Tests how the settings of a connection profile are rendered and checked. Two tests call
 * render_connection and unset_env_var_names on plain JSON; the last builds a project folder with
 * the SQLite plugin linked into it, runs check_profile_settings over a list of entries and
 * compares the diagnostics as text. Results depend on the environment of the process, so each test
 * sets or clears the variables it uses before reading them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/binding/profile_settings.h"
#include "kiv-core/src/config/codes.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// The JSON type keeps keys in the order they were written, so the dumped text can be compared
// exactly.
std::string rendered(const Json& settings) {
    auto out = render_connection(settings);
    return out ? out->dump() : "error: " + out.error().message;
}

TEST(ProfileSettings, RenderConnection) {
    ::setenv("KIV_PS_EMPTY", "", 1);
    ::setenv("KIV_PS_HOST", "db.example", 1);
    ::unsetenv("KIV_PS_UNSET");
    struct Case {
        Json settings;
        std::string expected;
    };
    // A variable that is set but empty counts as set and gives an empty text, while an unset one
    // needs a default such as `guest` or the render fails. Lists are rendered item by item. The
    // number 5432 stays a number, but a rendered template is a text, so `{{ 1 + 1 }}` becomes
    // `"2"`.
    const Case cases[] = {
        {Json{{"host", "{{ env_var('KIV_PS_HOST') }}"}, {"port", 5432}, {"tags", {"a", "{{ 1 + 1 }}"}}},
         R"({"host":"db.example","port":5432,"tags":["a","2"]})"},
        {Json{{"user", "{{ env_var('KIV_PS_UNSET', 'guest') }}"}}, R"({"user":"guest"})"},
        {Json{{"pass", "{{ env_var('KIV_PS_EMPTY') }}"}}, R"({"pass":""})"},
        // Without template syntax a text is taken as written.
        {Json{{"note", "env_var('KIV_PS_UNSET')"}}, R"j({"note":"env_var('KIV_PS_UNSET')"})j"},
        {Json{{"pass", "{{ env_var('KIV_PS_UNSET') }}"}},
         "error: profiles.yml: `env_var('KIV_PS_UNSET')`: environment variable `KIV_PS_UNSET` is not set and "
         "no "
         "default is given"},
        // Nothing of the project is known here.
        {Json{{"db", "{{ target }}_db"}}, "error: profiles.yml: 'target' is undefined"},
    };
    // The cases have no names, so a failure prints the settings to tell which one it was.
    for (const Case& c : cases) EXPECT_EQ(rendered(c.settings), c.expected) << c.settings.dump();
}

TEST(ProfileSettings, UnsetEnvVarNames) {
    ::unsetenv("KIV_PS_A");
    ::unsetenv("KIV_PS_B");
    ::setenv("KIV_PS_SET", "x", 1);
    // Both calls stand in one text, and only the variable that isn't set is named.
    EXPECT_EQ(unset_env_var_names(Json("{{ env_var('KIV_PS_A') }}{{ env_var('KIV_PS_SET') }}")),
              std::vector<std::string>{"KIV_PS_A"});
    // Values nested in objects and lists are searched too. `KIV_PS_A` is also unset, but its
    // default keeps it off the list.
    EXPECT_EQ(
        unset_env_var_names(Json{{"k", {"{{ env_var('KIV_PS_B') }}", "{{ env_var('KIV_PS_A', 'd') }}"}}}),
        std::vector<std::string>{"KIV_PS_B"});
    // Without braces the call is ordinary text, and a number can't hold a template, so neither
    // yields a name.
    EXPECT_TRUE(unset_env_var_names(Json("env_var('KIV_PS_A')")).empty());
    EXPECT_TRUE(unset_env_var_names(Json(12)).empty());
}

// Connections checked by the real SQLite plugin, installed in the project's plugin folder.
struct CheckFixture {
    testing::TempFolder folder;
    Project project;
    std::vector<ProfileEntryRef> refs;

    // Clears `KIV_PLUGINS_DIR` first, so that a value inherited from the environment has no say in
    // which plugins are used.
    CheckFixture() {
        ::unsetenv("KIV_PLUGINS_DIR");
        project.project_folder = folder.path();
        project.profiles.file = (folder / "profiles.yml").string();
        project.profiles.found = folder / "profiles.yml";
        auto plugins = folder / "kiv_deps/plugins";
        std::filesystem::create_directories(plugins);
        // The executable is linked under the name `kiv-source-sqlite`, and the dependency below
        // declares it to the project as `sqlite`.
        std::filesystem::create_symlink(SQLITE_PLUGIN_EXECUTABLE, plugins / "kiv-source-sqlite");
        project.plugin_dependencies = {PluginDependency{{}, "sqlite", "*", {}}};
    }
    // An entry has to go into three places: the profiles of its role, the declared lines of that
    // role, and `refs`, which is the list that gets checked. The line given here is the one its
    // diagnostics print. Adding a name twice in one role would replace the profile but leave two
    // refs to it.
    void add(ProfileRole role, const std::string& name, const std::string& type, Json settings,
             std::uint64_t line) {
        Profile profile;
        profile.targets["dev"] = ProfileTarget{type, std::move(settings)};
        auto& profiles =
            role == ProfileRole::connection ? project.profiles.connections : project.profiles.destinations;
        auto& declared = role == ProfileRole::connection ? project.profiles.declared_connections
                                                         : project.profiles.declared_destinations;
        profiles[name] = std::move(profile);
        declared[name] = line;
        refs.push_back(ProfileEntryRef{role, name, "dev"});
    }
    // Turns each diagnostic into `severity code file:line message`. Only the file name is kept,
    // since the folder is a temporary one; a diagnostic without a file shows `-`, and one without
    // a line shows 0.
    std::vector<std::string> check() {
        Diagnostics diagnostics;
        check_profile_settings(project, refs, diagnostics);
        std::vector<std::string> texts;
        for (const auto& d : diagnostics)
            texts.push_back(fmt::format("{} {} {}:{} {}", d.severity == Severity::error ? "error" : "warning",
                                        code_name(d.code), d.file ? d.file->filename().string() : "-",
                                        d.line.value_or(0), d.message));
        return texts;
    }
};

TEST(ProfileSettings, CheckedByEachEntrysPlugin) {
    ::unsetenv("KIV_PS_DB");
    CheckFixture f;
    const std::string db = "{{ env_var('KIV_PS_DB') }}";
    // An unset variable is reported once, at its first entry, and the plugin gets the setting as
    // null and unresolved, so it doesn't complain of it.
    f.add(ProfileRole::connection, "a", "sqlite", Json{{"path", db}}, 3);
    // Shares the unset variable with `a`, so the only diagnostic left for this entry is the one
    // about `colour`.
    f.add(ProfileRole::connection, "b", "sqlite", Json{{"path", db}, {"colour", "red"}}, 7);
    f.add(ProfileRole::connection, "c", "sqlite", Json{{"path", "x.db"}, {"batch_rows", 0}}, 11);
    // This entry fails while its settings are rendered, because `target` is unknown there; the
    // message is the same one render_connection gives above.
    f.add(ProfileRole::connection, "d", "sqlite", Json{{"path", "{{ target }}.db"}}, 15);
    // Neither destination yields a diagnostic; the four expected texts belong to `a`, `b`, `c` and
    // `d`, one each and in that order.
    f.add(ProfileRole::destination, "here", "local", Json::object(), 20);
    f.add(ProfileRole::destination, "away", "nowhere", Json::object(), 24);
    const auto texts = f.check();
    // Stops the test when the count differs, because the lines below index four texts; the joined
    // list shows what came instead.
    ASSERT_EQ(texts.size(), 4u) << fmt::format("{}", fmt::join(texts, "\n"));
    EXPECT_EQ(texts[0],
              "warning unset-env-var profiles.yml:3 connection `a` (entry `dev`): `env_var('KIV_PS_DB')`: "
              "environment "
              "variable `KIV_PS_DB` is not set and no default is given; `kiv run` will need it");
    EXPECT_EQ(texts[1],
              "warning unknown-connection-key profiles.yml:7 connection `b` (entry `dev`): unknown "
              "setting `colour`");
    // Only the start is compared, so the explanation that follows may change without breaking the
    // test.
    EXPECT_TRUE(texts[2].starts_with(
        "error invalid-connection-setting profiles.yml:11 connection `c` (entry `dev`): "))
        << texts[2];
    EXPECT_EQ(texts[3],
              "error invalid-connection-setting profiles.yml:15 connection `d` (entry `dev`): profiles.yml: "
              "'target' is undefined");
}

}  // namespace
}  // namespace kiv
