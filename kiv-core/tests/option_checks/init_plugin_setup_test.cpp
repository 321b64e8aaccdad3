/*
 * Runs `install_plugin_for_init` against a plugin that is symlinked into place instead of
 * downloaded, and checks the fields it gives, the installations it asks for and the errors it
 * returns. `FakeInstaller` supplies the callbacks and records their calls, and its `spec` is
 * written beside the executable to tell the test plugin what to be. The fixture gives each test
 * its own project and points `KIV_PLUGINS_DIR` at a folder next to it. A test must change the fake
 * before the call, since the install callback reads those fields when it runs.
 */
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/init/plugin_setup.h"
#include "kiv-core/tests/temp_project.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "kiv-protocol/src/wire/field_readers.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Builds a registry entry that provides one source plugin of the same name. The versions keep the
// order given, which matters because the fake selects the last one.
RegistryPackage package(std::string name, std::vector<std::string> versions) {
    RegistryPackage package{std::move(name), "A test source", {}, {}};
    package.provides.push_back({PluginKind::source, package.name});
    for (const std::string& text : versions) {
        // The parse result is dereferenced without a check, so the texts passed in must be valid
        // versions.
        IndexVersion version{*semver::parse_version(text), 1, {}};
        version.artifacts["linux-x86_64"] = Artifact{"https://example.invalid/x", "", std::nullopt};
        package.versions.push_back(std::move(version));
    }
    return package;
}

// Installs the test plugin in place of a download, told by `spec` what to be.
struct FakeInstaller {
    Json spec = Json{{"kind", "source"}, {"name", "pg"}};
    std::optional<std::string> failure;
    // When false, the executable is put in place but no manifest is written, so the folder looks
    // like an installation that didn't finish.
    bool writes_manifest = true;
    std::vector<std::string> installs;
    std::vector<std::string> installed_lines;

    // The callbacks capture `this`, so the `FakeInstaller` must outlive the returned
    // `PluginInstaller`.
    PluginInstaller installer() {
        return {
            "linux-x86_64",
            [](const RegistryPackage& package) -> std::optional<semver::Version> {
                // Takes the last entry and compares nothing: `{"1.0.0", "1.2.0"}` gives 1.2.0, and
                // an empty list gives no version.
                if (package.versions.empty()) return std::nullopt;
                return package.versions.back().version;
            },
            [this](const fs::path& plugins, const RegistryPackage& package,
                   const semver::Version& version) -> base::Result<void> {
                // Recorded before the failure check, so a failing installation counts as an
                // attempt too.
                installs.push_back(
                    fmt::format("{} {} {}", plugins.string(), package.name, version_text(version)));
                if (failure) return base::fail(*failure);
                const fs::path folder = plugins / package.name / version_text(version);
                fs::create_directories(folder);
                const std::string executable = "kiv-plugin-" + package.name;
                // `create_symlink` throws when the path already exists, so a link left by an
                // earlier installation goes first.
                fs::remove(folder / executable);
                fs::create_symlink(KIV_TEST_OPTIONS_PLUGIN, folder / executable);
                std::ofstream(folder / (executable + ".json")) << spec.dump();
                if (writes_manifest) {
                    EXPECT_TRUE(write_plugin_manifest(folder, {executable, package.provides}));
                }
                return {};
            },
            [this](std::string_view line) { installed_lines.emplace_back(line); },
        };
    }
};

// Reduces a result to one text, so that success and failure can be compared with the same
// `EXPECT_EQ`.
std::string shown(const base::Result<std::vector<ConnectionField>>& fields) {
    if (!fields) return "error: " + fields.error().message;
    return fmt::format("{} fields", fields->size());
}

// The home folder and the plugins folder are the project's neighbours (the project stays empty).
class InitPluginSetup : public ::testing::Test {
  protected:
    InitPluginSetup() { environment.set("KIV_PLUGINS_DIR", (temp / "plugins").string()); }

    TempProject project;
    // Derived from `project`, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::filesystem::path temp = project.home().parent_path();
    ScopedEnvironment environment;
    FakeInstaller fake;
    const RegistryPackage pg = package("pg", {"1.0.0", "1.2.0"});
    const PluginId source_pg{PluginKind::source, "pg"};
};

TEST_F(InitPluginSetup, InstallsTheSelectedVersionOnceAndGivesTheDeclaredFields) {
    const Json fields = Json::parse(R"([
        {"name": "host", "description": "Server", "required": true},
        {"name": "password", "secret": true},
        {"name": "port", "kind": "integer", "default": 5432, "choices": ["5432", "6543"]}])");
    // Set before the call because the install callback dumps `spec` to disk.
    fake.spec["connection_fields"] = fields;
    auto described = install_plugin_for_init(pg, source_pg, fake.installer());
    ASSERT_TRUE(described) << described.error().message;
    EXPECT_EQ(*described, *read_connection_fields(fields));
    EXPECT_EQ(fake.installs, std::vector<std::string>{(temp / "plugins").string() + " pg 1.2.0"});
    EXPECT_EQ(fake.installed_lines, std::vector<std::string>{"plugin package `pg` 1.2.0"});

    // Found through its plugin.json: nothing installed, no line.
    EXPECT_TRUE(install_plugin_for_init(pg, source_pg, fake.installer()));
    // Still one after two calls: the second call found the manifest the first one had written.
    EXPECT_EQ(fake.installs.size(), 1u);
    EXPECT_EQ(fake.installed_lines.size(), 1u);
}

TEST_F(InitPluginSetup, AnInterruptedInstallationIsMadeAgainAndNoFieldsGiveAnEmptyList) {
    // The version folder exists but holds no manifest, so it must not pass for an installed
    // plugin.
    fs::create_directories(temp / "plugins" / "pg" / "1.2.0");
    EXPECT_EQ(shown(install_plugin_for_init(pg, source_pg, fake.installer())), "0 fields");
    EXPECT_EQ(fake.installs.size(), 1u);
}

TEST_F(InitPluginSetup, WithoutAPluginsFolderSetThePerUserFolderIsUsed) {
    // With the variable gone, the expected folder is `.kiv/plugins` under the test's home folder.
    environment.unset("KIV_PLUGINS_DIR");
    EXPECT_TRUE(install_plugin_for_init(pg, source_pg, fake.installer()));
    EXPECT_EQ(fake.installs,
              std::vector<std::string>{(temp / "home" / ".kiv" / "plugins").string() + " pg 1.2.0"});
}

TEST_F(InitPluginSetup, Failures) {
    const std::string folder = (temp / "plugins" / "pg" / "1.2.0").string();
    struct Case {
        std::string name;
        std::function<void(FakeInstaller&)> setup;
        RegistryPackage package;
        std::string message;
    };
    const Case cases[] = {
        {"no release", [](FakeInstaller&) {}, package("pg", {}),
         "no release of the plugin package `pg` for linux-x86_64"},
        {"the installation fails", [](FakeInstaller& f) { f.failure = "checksum mismatch for pg"; }, pg,
         "checksum mismatch for pg"},
        {"no manifest after installing", [](FakeInstaller& f) { f.writes_manifest = false; }, pg,
         folder + " has no plugin manifest after installing"},
        {"another identity", [](FakeInstaller& f) { f.spec["name"] = "mysql"; }, pg,
         "`kiv-plugin-pg` was asked for the source/pg plugin but serves source/mysql"},
        {"describe fails", [](FakeInstaller& f) { f.spec["describe_fail"] = "no catalogue today"; }, pg,
         "no catalogue today"},
    };
    for (const Case& c : cases) {
        // Clears what the previous case installed; a manifest left there would let the next case
        // skip its installation and miss its failure.
        fs::remove_all(temp / "plugins");
        FakeInstaller installer;
        c.setup(installer);
        EXPECT_EQ(shown(install_plugin_for_init(c.package, source_pg, installer.installer())),
                  "error: " + c.message)
            << c.name;
    }
}

TEST_F(InitPluginSetup, AnExecutableThatCantBeStarted) {
    const fs::path folder = temp / "plugins" / "pg" / "1.2.0";
    fs::create_directories(folder);
    // The manifest alone makes the plugin count as installed, so no installation is tried and the
    // error comes from starting an executable that isn't there.
    ASSERT_TRUE(write_plugin_manifest(folder, {"kiv-plugin-pg", {source_pg}}));
    EXPECT_EQ(shown(install_plugin_for_init(pg, source_pg, fake.installer())),
              "error: can't start plugin `kiv-plugin-pg`: No such file or directory");
    EXPECT_TRUE(fake.installs.empty());
}

}  // namespace
}  // namespace kiv::testing
