// Declared plugin packages to installed executables: the version chosen, the provider of a
// plugin, the plugins a project uses that no declared package provides, and the synchronisation
// of the declared packages with the plugin folder and kiv.lock.
#include <gtest/gtest.h>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/installed_choice.h"
#include "kiv-core/src/plugins/plugin_provider.h"
#include "kiv-core/src/plugins/project_plugins.h"
#include "kiv-core/src/plugins/sync_plugins.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/tests/plugin_values.h"
#include "kiv-core/tests/scoped_environment.h"
#include "kiv-core/tests/temp_folder.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "lib/digest/sha256.h"
#include "tests/support/network_environment.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// A project folder whose plugin folder is kiv_deps/plugins. Versioned packages carry their
// provides in plugin.json and loose executables in their names, so no plugin is ever started.
struct PluginProject {
    TempFolder folder;
    // The variable is unset for as long as the project lives, so a value in the shell that runs
    // the tests can't point the code under test at another plugin folder.
    ScopedEnvironment no_override{"KIV_PLUGINS_DIR", std::nullopt};
    NetworkEnvironment network;

    fs::path plugins() const { return folder / "kiv_deps/plugins"; }

    // Lays out one installed version and returns the path of its executable. Package `pg` at 1.3.0
    // becomes kiv_deps/plugins/pg/1.3.0/kiv-plugin-pg with a plugin.json beside it. The executable
    // is empty, because only its path and the manifest matter here.
    fs::path add_version(const std::string& package, const std::string& version,
                         std::vector<PluginId> provides) const {
        const fs::path dir = plugins() / package / version;
        fs::create_directories(dir);
        write_file(dir / ("kiv-plugin-" + package), "");
        // An EXPECT and not an ASSERT, since the fatal form returns without a value and so can't
        // be used in a function that returns a path.
        EXPECT_TRUE(write_plugin_manifest(dir, {"kiv-plugin-" + package, std::move(provides)}));
        return dir / ("kiv-plugin-" + package);
    }
    // A loose executable lies directly in the plugin folder, with no package or version folder
    // above it. Its name alone gives kind and plugin, as in `kiv-source-pg`.
    fs::path add_loose(const std::string& file_name) const {
        fs::create_directories(plugins());
        write_file(plugins() / file_name, "");
        return plugins() / file_name;
    }
    // Adds or replaces one package's pin and keeps the rest of kiv.lock, by reading the file,
    // changing the entry and writing it back. It works before any kiv.lock exists. `from` is the
    // source the pin was written for, such as `github:acme/pg`; no value stands for the default
    // registry.
    void pin(const std::string& package, const std::string& version, std::optional<std::string> from,
             std::vector<PluginId> provides = {}, Checksums sha256 = {}) const {
        Lock lock = *read_lock_file(folder.path());
        lock.plugins[package] =
            LockedPlugin{v(version), std::move(sha256), std::move(from), std::move(provides)};
        // A failure here leaves only this helper. The calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(write_lock_file(folder.path(), lock));
    }
};

// Reduces a selection to text, so one expected list can describe both sorts: a versioned plugin
// shows its version, a loose one has none and shows its file name.
std::vector<std::string> versions_of(const std::vector<InstalledPlugin>& chosen) {
    std::vector<std::string> texts;
    for (const InstalledPlugin& entry : chosen)
        texts.push_back(entry.version ? semver::version_text(*entry.version)
                                      : entry.executable.filename().string());
    return texts;
}

TEST(PluginResolution, SelectInstalledFollowsThePinThenTheRequirement) {
    struct Case {
        std::vector<std::string> installed;
        bool loose = false;  // kiv-source-pg beside the versions
        std::string requirement;
        // No value means that nothing is locked, in which case the requirement alone decides.
        std::optional<std::string> pinned;
        std::vector<std::string> chosen;
    };
    // The requirement `^1.2` admits 1.2.0 up to but not including 2.0.0. Of 1.2.0, 1.3.0 and 2.0.0
    // it therefore gives 1.3.0, the highest one inside, while a pin on 1.2.0 wins over that higher
    // version. A pre-release is taken only when no release fits, and then again the highest:
    // 1.3.0-beta.2 before 1.3.0-beta.1 and 1.2.0-rc.1.
    const Case cases[] = {
        {{"1.2.0", "1.3.0", "2.0.0"}, false, "^1.2", std::nullopt, {"1.3.0"}},
        {{"1.2.0", "1.3.0", "2.0.0"}, false, "^1.2", "1.2.0", {"1.2.0"}},
        // A pin that isn't installed falls back to the loose executables, never to a version.
        {{"1.3.0"}, true, "^1.2", "1.4.0", {"kiv-source-pg"}},
        {{"1.3.0"}, false, "^1.2", "1.4.0", {}},
        // The pin is matched in every part, build metadata included.
        {{"1.2.0+b1", "1.2.0+b2"}, false, "*", "1.2.0+b2", {"1.2.0+b2"}},
        {{"2.1.0-rc.1"}, false, "*", std::nullopt, {"2.1.0-rc.1"}},
        {{"1.3.0-beta.1", "1.3.0-beta.2", "1.2.0-rc.1"}, false, "^1.2", std::nullopt, {"1.3.0-beta.2"}},
        // A release that meets the requirement beats any pre-release.
        {{"1.2.0", "1.3.0-beta.1"}, false, "^1.2", std::nullopt, {"1.2.0"}},
        {{"3.0.0"}, true, "^1.2", std::nullopt, {"kiv-source-pg"}},
        {{}, false, "*", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // A fresh project for each case keeps the versions of one from being found by the next.
        PluginProject project;
        // Two cases put little or nothing of `pg` there, so the folder is made up front and
        // doesn't depend on the helpers being called.
        fs::create_directories(project.plugins());
        for (const std::string& version : c.installed) project.add_version("pg", version, {pg_source});
        // Another package provides the very same plugin at a version that meets `^1.2`. The
        // selection goes by package, so it must never turn up, not even where nothing of `pg` can
        // be chosen.
        project.add_version("other", "1.3.0", {pg_source});
        if (c.loose) project.add_loose("kiv-source-pg");
        const auto chosen =
            select_installed(project.plugins(), "pg", *semver::parse_requirement(c.requirement),
                             c.pinned ? std::optional(v(*c.pinned)) : std::nullopt);
        EXPECT_EQ(versions_of(chosen), c.chosen) << c.requirement << " pin " << c.pinned.value_or("-");
    }
}

TEST(PluginResolution, APinWrittenForAnotherSourceIsNotHonoured) {
    PluginProject project;
    project.add_version("pg", "1.2.0", {pg_source});
    project.add_version("pg", "1.3.0", {pg_source});
    // The lock is read again on every call, because the test rewrites the pin halfway through and
    // pins read earlier would be out of date.
    const auto pins = [&] { return readable_lock_pins(project.folder.path()); };
    // The two declarations share name and requirement and differ only in their source, so any
    // difference in the version chosen comes from whether the pin is honoured.
    const PluginDependency from_registry = declared("pg", "^1.2");
    const PluginDependency from_github = declared("pg", "^1.2", {PluginSourceKind::github, "acme/pg"});

    // The lower version is pinned on purpose. Honouring the pin gives 1.2.0 and ignoring it gives
    // 1.3.0, the highest that meets `^1.2`, so the result tells which of the two happened.
    project.pin("pg", "1.2.0", "github:acme/pg");
    EXPECT_EQ(versions_of(*resolve_plugin_package(project.folder.path(), pins(), from_registry)),
              std::vector<std::string>{"1.3.0"});
    EXPECT_EQ(versions_of(*resolve_plugin_package(project.folder.path(), pins(), from_github)),
              std::vector<std::string>{"1.2.0"});
    // The same pin without a source belongs to the default registry, and the two results change
    // places.
    project.pin("pg", "1.2.0", std::nullopt);
    EXPECT_EQ(versions_of(*resolve_plugin_package(project.folder.path(), pins(), from_registry)),
              std::vector<std::string>{"1.2.0"});
    EXPECT_EQ(versions_of(*resolve_plugin_package(project.folder.path(), pins(), from_github)),
              std::vector<std::string>{"1.3.0"});
}

TEST(PluginResolution, ALocalDeclarationIsTheFileItNames) {
    PluginProject project;
    write_file(project.folder / "bin/kiv-source-pg", "");
    // A folder at the declared path, with a name that would suit an executable, shows that
    // existing isn't enough: it has to be a file.
    fs::create_directories(project.folder / "bin/kiv-source-dir");
    const auto local = [](std::string path) {
        return declared("pg", "*", {PluginSourceKind::local, std::move(path)});
    };
    auto found = resolve_plugin_package(project.folder.path(), {}, local("bin/kiv-source-pg"));
    ASSERT_TRUE(found) << found.error().message;
    // The relative path is resolved against the project folder, and what the plugin provides is
    // read from the file name. There's no version, since a local file isn't kept in a version
    // folder.
    EXPECT_EQ(*found, (std::vector<InstalledPlugin>{
                          {"pg", project.folder / "bin/kiv-source-pg", {pg_source}, std::nullopt}}));
    // An absolute path stands on its own.
    EXPECT_TRUE(
        resolve_plugin_package("/elsewhere", {}, local((project.folder / "bin/kiv-source-pg").string())));

    auto folder = resolve_plugin_package(project.folder.path(), {}, local("bin/kiv-source-dir"));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message,
              "the plugin package `pg` is declared `local: bin/kiv-source-dir`, but there's no file at " +
                  (project.folder / "bin/kiv-source-dir").string());
    // The lookup by plugin passes on the same message and flags it as a matter of something not
    // installed, not as a plugin that no package provides.
    auto lookup = find_plugin_provider(project.folder.path(), {local("bin/kiv-source-dir")}, pg_source);
    ASSERT_FALSE(lookup);
    EXPECT_TRUE(lookup.error().not_installed);
    EXPECT_EQ(lookup.error().message, folder.error().message);
}

TEST(PluginResolution, FindPluginProviderTakesTheFirstDeclaredProvider) {
    PluginProject project;
    const fs::path first = project.add_version("alpha", "1.0.0", {pg_source});
    // `beta` provides a second plugin as well, so a provider is found among everything a package
    // lists and not just by the first entry.
    project.add_version("beta", "1.0.0", {pg_source, {PluginKind::format, "csv"}});
    // The reverse of the alphabetical order, which tells the order of declaration apart from the
    // order of names or folders: here `beta` has to win although `alpha` sorts first.
    const std::vector<PluginDependency> both = {declared("beta"), declared("alpha")};
    auto found =
        find_plugin_provider(project.folder.path(), {declared("alpha"), declared("beta")}, pg_source);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, (ResolvedPlugin{first, pg_source, "alpha"}));
    EXPECT_EQ(find_plugin_provider(project.folder.path(), both, pg_source)->package, "beta");
    // The same name of another kind is another plugin.
    auto format = find_plugin_provider(project.folder.path(), both, {PluginKind::format, "pg"});
    ASSERT_FALSE(format);
    // The flag is false because both declared packages are installed and known not to provide the
    // plugin. Installing would change nothing, so the message doesn't suggest `kiv deps`.
    EXPECT_EQ(format.error(), (ProviderError{"no plugin package the project declares provides the format "
                                             "plugin `pg`",
                                             false}));
}

TEST(PluginResolution, FindPluginProviderNamesOnlyTheMissingPackages) {
    PluginProject project;
    // `other` is installed and provides something else. In the first case it is declared and still
    // must not be named among the missing packages.
    project.add_version("other", "1.0.0", {{PluginKind::format, "csv"}});
    const std::string folder = project.plugins().string();
    struct Case {
        std::vector<PluginDependency> dependencies;
        std::string message;
    };
    // With one package missing the text is in the singular, with several it lists them in the
    // order declared and turns to the plural.
    const Case cases[] = {
        {{declared("pg"), declared("other")},
         "the source plugin `pg` isn't installed: the plugin package `pg` isn't installed (looked in " +
             folder + "); run `kiv deps` to install the project's plugins"},
        {{declared("a"), declared("b"), declared("c")},
         "the source plugin `pg` isn't installed: the plugin packages `a`, `b`, `c` aren't installed (looked "
         "in " +
             folder + "); run `kiv deps` to install the project's plugins"},
    };
    for (const Case& c : cases) {
        auto found = find_plugin_provider(project.folder.path(), c.dependencies, pg_source);
        ASSERT_FALSE(found);
        // The flag is true here: a missing package might provide the plugin, so installing could
        // help.
        EXPECT_EQ(found.error(), (ProviderError{c.message, true}));
    }
}

TEST(PluginResolution, UndeclaredPluginsAreErrorsAtTheirUse) {
    // The line, the path and the description of the use all come back in the expected finding,
    // whose message starts with this description word for word.
    const PluginUse use{7, "xlsx", PluginKind::format, "format `xlsx` used by report `sales`",
                        "reports/sales.yml"};
    // The whole finding is compared, plugin id included, because that id is what a later hint from
    // the registry is looked up by.
    const Diagnostic undeclared{
        Severity::error,
        DiagnosticCode::undeclared_plugin,
        "format `xlsx` used by report `sales`, but no plugin package the project declares provides it — add "
        "the "
        "package with the `xlsx` format under `plugins:` in dependencies.yml, then run `kiv deps`",
        fs::path("reports/sales.yml"),
        7,
        PluginId{PluginKind::format, "xlsx"}};
    struct Case {
        std::string what;
        std::vector<PluginDependency> dependencies;
        std::function<void(const PluginProject&)> set_up;
        bool reported;
    };
    // A use is reported only when it's known what all declared packages provide, be it from the
    // installed package or from a valid pin, and none of them provides the plugin. One missing
    // package with unknown contents is enough to keep quiet, since it might be the provider.
    const Case cases[] = {
        {"every package installed, none provides it", {declared("pg")}, [](auto&) {}, true},
        {"provided by an installed package",
         {declared("pg"), declared("excel")},
         [](const PluginProject& p) {
             p.add_version("excel", "1.0.0", {{PluginKind::format, "xlsx"}});
         },
         false},
        {"provided according to the lock pin",
         {declared("pg"), declared("excel")},
         [](const PluginProject& p) {
             p.pin("excel", "1.0.0", std::nullopt, {{PluginKind::format, "xlsx"}});
         },
         false},
        {"a missing package that the lock says nothing of",
         {declared("pg"), declared("excel")},
         [](auto&) {},
         false},
        {"a missing package pinned with other plugins",
         {declared("pg"), declared("excel")},
         [](const PluginProject& p) {
             p.pin("excel", "1.0.0", std::nullopt, {{PluginKind::format, "ods"}});
         },
         true},
        {"a stale pin tells nothing",
         {declared("pg"), declared("excel")},
         [](const PluginProject& p) {
             p.pin("excel", "1.0.0", "github:a/b", {{PluginKind::format, "ods"}});
         },
         false},
    };
    for (const Case& c : cases) {
        PluginProject p;
        // `pg` is installed in every case and never provides the format, so the outcome hangs on
        // what is known of `excel` alone.
        p.add_version("pg", "1.0.0", {pg_source});
        c.set_up(p);
        Project project;
        project.project_folder = p.folder.path();
        project.plugin_dependencies = c.dependencies;
        // The same use is listed twice and at most one finding is expected, so equal findings must
        // be merged.
        project.plugin_uses = {use, use};
        Diagnostics diagnostics;
        resolve_project_plugins(project, diagnostics);
        EXPECT_EQ(diagnostics.entries(),
                  c.reported ? std::vector<Diagnostic>{undeclared} : std::vector<Diagnostic>{})
            << c.what;
    }
}

// Builds a project in memory from the two fields that synchronising needs here, without reading
// any project file. The folder must outlive the calls made with it, as only its path is stored.
Project project_of(const PluginProject& p, std::vector<PluginDependency> dependencies) {
    Project project;
    project.project_folder = p.folder.path();
    project.plugin_dependencies = std::move(dependencies);
    return project;
}

TEST(PluginSync, AnInstalledPackageIsUsedAndAMissingOneReported) {
    const std::string off = " isn't installed and auto-install is off; run `kiv deps`";
    struct Case {
        std::string what;
        std::function<void(const PluginProject&)> set_up;
        // False stands for auto-install being off: what is missing is then reported instead of
        // installed.
        bool install;
        // Asks for a new look at a package even though an installed version would do.
        bool refresh;
        std::vector<std::string> problems;
    };
    const auto installed = [](const PluginProject& p) { p.add_version("pg", "1.3.0", {pg_source}); };
    // The package is always declared as `pg` with `^1.2`. A problem names what was looked for,
    // which is the locked version if a valid pin exists and the requirement otherwise.
    const Case cases[] = {
        {"installed, unpinned", installed, false, false, {}},
        {"installed and pinned",
         [&](const PluginProject& p) {
             installed(p);
             // The pin already lists what the package provides. A pin without that would be
             // completed by the synchronisation, and the check that kiv.lock stays the same would
             // fail. The case also shows that a refresh leaves a pinned, installed version alone.
             p.pin("pg", "1.3.0", std::nullopt, {pg_source});
         },
         false,
         true,
         {}},
        {"pinned version missing",
         [&](const PluginProject& p) {
             installed(p);
             // The installed 1.3.0 would meet `^1.2`, yet it doesn't stand in for the locked
             // 1.4.0.
             p.pin("pg", "1.4.0", std::nullopt);
         },
         false,
         false,
         {"the plugin package `pg` (locked at 1.4.0)" + off}},
        {"nothing installed", [](auto&) {}, false, false, {"the plugin package `pg` (^1.2)" + off}},
        // A pin written for another source says nothing; the package is looked up afresh.
        {"stale pin",
         [&](const PluginProject& p) {
             installed(p);
             // The pin names the very version that is installed, but belongs to a repository while
             // the package is declared from the default registry. That is enough to ask for an
             // install.
             p.pin("pg", "1.3.0", "github:a/b");
         },
         false,
         false,
         {"the plugin package `pg` (^1.2)" + off}},
        {"refresh looks again for an unpinned version",
         installed,
         false,
         true,
         {"the plugin package `pg` (^1.2)" + off}},
        {"refresh keeps loose executables",
         [](const PluginProject& p) { p.add_loose("kiv-source-pg"); },
         false,
         true,
         {}},
        // Installing reads the default registry's index, which this test's environment lacks.
        {"installing needs the registry's index",
         [](auto&) {},
         true,
         false,
         {"can't read /nonexistent/kiv-tests/packages.json: "}},
    };
    for (const Case& c : cases) {
        PluginProject p;
        c.set_up(p);
        // Holds no value if the case wrote no kiv.lock, so the comparison at the end also catches
        // a file that was newly created.
        const std::optional<std::string> lock_before = read_file(p.folder / "kiv.lock");
        // The last argument is an empty report: no callbacks are given, and problems still come
        // back as the result.
        std::vector<std::string> problems =
            sync_plugins(project_of(p, {declared("pg", "^1.2")}), c.install, c.refresh, {});
        // The last text ends with the system's words.
        if (c.install && !problems.empty()) problems.back().resize(c.problems.back().size());
        EXPECT_EQ(problems, c.problems) << c.what;
        // Neither a problem nor a plain success may touch the lock. In particular an installed but
        // unpinned version stays unpinned.
        EXPECT_EQ(read_file(p.folder / "kiv.lock"), lock_before) << c.what;
    }
}

TEST(PluginSync, KivLockFollowsTheDeclarations) {
    const PluginDependency local_csv = declared("csv", "*", {PluginSourceKind::local, "bin/csv"});
    // One project serves all the steps below, and each builds on the kiv.lock and the files that
    // the step before left behind.
    PluginProject p;
    // Without declarations nothing is written.
    EXPECT_TRUE(sync_plugins(project_of(p, {}), true, false, {}).empty());
    // Holds although installing is switched on in that call.
    EXPECT_FALSE(fs::exists(p.folder / "kiv.lock"));

    // A `local:` package is recorded under `local` and loses its pin.
    p.pin("csv", "1.0.0", std::nullopt);
    write_file(p.folder / "bin/csv", "");
    EXPECT_TRUE(sync_plugins(project_of(p, {local_csv}), false, false, {}).empty());
    Lock lock = *read_lock_file(p.folder.path());
    // The path is recorded as declared, relative to the project folder, and not as the absolute
    // path it resolves to.
    EXPECT_EQ(lock.local, (std::map<std::string, std::string>{{"csv", "bin/csv"}}));
    EXPECT_TRUE(lock.plugins.empty());

    // Declared from the registry again, it leaves `local`; its pin gains what it provides.
    const PluginId csv_format{PluginKind::format, "csv"};
    p.add_version("csv", "1.0.0", {csv_format});
    // The pin is written without any provided plugins on purpose, so the format found in it
    // afterwards can only come from the installed package's manifest.
    p.pin("csv", "1.0.0", std::nullopt);
    EXPECT_TRUE(sync_plugins(project_of(p, {declared("csv")}), false, false, {}).empty());
    lock = *read_lock_file(p.folder.path());
    EXPECT_TRUE(lock.local.empty());
    EXPECT_EQ(lock.plugins.at("csv").provides, std::vector<PluginId>{csv_format});

    // A `local:` path that names a folder has no file there.
    EXPECT_EQ(sync_plugins(project_of(p, {declared("csv", "*", {PluginSourceKind::local, "bin"})}), true,
                           false, {}),
              std::vector<std::string>{
                  "the plugin package `csv` is declared `local: bin`, but there's no file there"});
}

TEST(PluginSync, APinnedVersionInThePerUserFolderIsPlacedIntoTheProject) {
    PluginProject p;
    TempFolder home;
    // HOME must be changed before the per-user folder is asked for on the next line. Otherwise the
    // test would write to the real home of whoever runs it.
    ScopedEnvironment home_env("HOME", home.path().string());
    const fs::path cached = default_plugins_dir() / "pg/1.3.0";
    fs::create_directories(cached);
    // The content decides whether a pin fits, since a pin's checksum is compared with the bytes of
    // this file.
    write_file(cached / "kiv-plugin-pg", "");
    ASSERT_TRUE(write_plugin_manifest(cached, {"kiv-plugin-pg", {pg_source}}));
    const std::string missing =
        "the plugin package `pg` (locked at 1.3.0) isn't installed and auto-install is off; run `kiv deps`";

    // The cached executable must be what the pin says, for this platform or for every one: other
    // bytes, or a pin that says nothing of them, leave the version to be installed.
    for (const Checksums& other :
         {Checksums{{platform, digest::sha256_hex("real")}}, Checksums{{"", digest::sha256_hex("real")}},
          Checksums{{"windows-x86_64", digest::sha256_hex("")}}, Checksums{}}) {
        p.pin("pg", "1.3.0", std::nullopt, {pg_source}, other);
        EXPECT_EQ(sync_plugins(project_of(p, {declared("pg")}), false, false, {}),
                  std::vector<std::string>{missing});
        // Not even the package's folder may appear, so the check comes before anything is placed
        // in the project.
        EXPECT_FALSE(fs::exists(p.plugins() / "pg"));
    }
    // From here on the pin fits the cached file, which leaves the declared source as the only
    // thing that can stand in the way.
    p.pin("pg", "1.3.0", std::nullopt, {pg_source}, {{"", digest::sha256_hex("")}});

    // Only a package of the default registry is taken from there.
    const PluginDependency elsewhere =
        declared("pg", "*", {PluginSourceKind::registry, "https://r.example/i.json"});
    EXPECT_EQ(sync_plugins(project_of(p, {elsewhere}), false, false, {}).size(), 1u);
    // Succeeds with installing off: taking a matching version over from the per-user folder
    // doesn't count as an install.
    EXPECT_TRUE(sync_plugins(project_of(p, {declared("pg")}), false, false, {}).empty());
    EXPECT_TRUE(fs::exists(p.plugins() / "pg/1.3.0/kiv-plugin-pg"));
    // The manifest has to come along with the executable, or the placed version couldn't say what
    // it provides.
    EXPECT_TRUE(read_plugin_manifest(p.plugins() / "pg/1.3.0"));
}

}  // namespace
}  // namespace kiv::testing
