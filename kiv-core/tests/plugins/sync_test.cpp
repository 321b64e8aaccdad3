// Synchronising a project's declared plugin packages with their sources: installing what is
// missing, pinning it in kiv.lock once, reading each source's index once, replacing stale pins,
// and collecting every problem.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/sync_plugins.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/tests/plugin_values.h"
#include "kiv-core/tests/temp_folder.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "lib/tar/tests/tar_writer.h"
#include "tests/support/fake_http.h"
#include "tests/support/network_environment.h"
#include "tests/support/plugin_registry.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

using Json = nlohmann::ordered_json;

// The two scripts differ so that their checksums differ too, and a mix-up of the packages would
// show in the pins.
const std::string pg_bytes = "#!/bin/sh\necho pg\n";
const std::string csv_bytes = "#!/bin/sh\necho csv\n";
const PluginId csv_format{PluginKind::format, "csv"};

// Gathers what one synchronisation yields by two routes: the problems it returns, and the lines it
// passes to the report's callbacks as it goes.
struct Synced {
    std::vector<std::string> problems;
    std::vector<std::string> installed;
    std::vector<std::string> unverified;
};

// Tells an untouched file from one replaced by a new file with the same text, which comparing the
// content can't do. A file that can't be examined gives 0.
std::uint64_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A project folder, the per-user folder in a temporary home, and a default registry read from a
// file beside them.
class PluginSyncInstall : public ::testing::Test {
  protected:
    // Points everything the synchronisation consults at temporary folders. The registry file
    // doesn't exist until a test calls `write_registry`, so a test that leaves that out runs with
    // an unreadable default registry.
    PluginSyncInstall() {
        network.set("HOME", home.path().string());
        network.set("KIV_PLUGINS_DIR", std::nullopt);
        network.set("KIV_REGISTRY_URL", (files / "packages.json").string());
    }

    // Builds the project anew on each call, so that only the folders and kiv.lock carry over from
    // one call to the next.
    Synced sync(std::vector<PluginDependency> dependencies, bool install = true, bool refresh = false) const {
        Project project;
        project.project_folder = folder.path();
        project.plugin_dependencies = std::move(dependencies);
        Synced synced;
        // The callbacks hold references to the local result and may therefore not be used after
        // this function returns.
        const PluginSyncReport report{[&](const std::string& line) { synced.installed.push_back(line); },
                                      [&](const std::string& line) { synced.unverified.push_back(line); }};
        synced.problems = sync_plugins(project, install, refresh, report);
        return synced;
    }

    // The returned path can serve directly as an artifact's `url` in the registry.
    std::string file(const std::string& name, const std::string& bytes) const {
        write_file(files / name, bytes);
        return (files / name).string();
    }

    // Replaces the whole index, so a test that adds a version has to list the earlier ones again.
    void write_registry(const std::vector<IndexPackage>& packages) const {
        file("packages.json", registry_index(packages));
    }

    // Reads the file anew each time, so a test sees the current state and not the one before the
    // last synchronisation.
    Lock lock() const { return *read_lock_file(folder.path()); }
    std::optional<std::string> lock_text() const { return read_file(folder / "kiv.lock"); }
    fs::path plugins() const { return folder / "kiv_deps/plugins"; }

    NetworkEnvironment network;
    TempFolder home;
    TempFolder files;
    TempFolder folder;
};

TEST_F(PluginSyncInstall, InstallsWhatIsMissingPinsItOnceAndThenLeavesItAlone) {
    const std::string pg = file("kiv-plugin-pg", pg_bytes);
    // The three versions of `pg` share one file and checksum, as only the choice between them
    // matters. `csv` comes without a checksum, to bring out the notice for unverified downloads.
    write_registry({{"pg",
                     {"source/pg"},
                     {{"1.0.0", {{.url = pg, .sha256 = sha256_of(pg_bytes)}}},
                      {"1.1.0", {{.url = pg, .sha256 = sha256_of(pg_bytes)}}},
                      {"2.0.0", {{.url = pg, .sha256 = sha256_of(pg_bytes)}}}}},
                    {"csv", {"format/csv"}, {{"2.0.0", {{.url = file("kiv-format-csv", csv_bytes)}}}}}});
    // `^1` rules out 2.0.0, which leaves 1.1.0 as the highest version that fits. `csv` accepts any
    // version.
    const std::vector<PluginDependency> declarations = {declared("csv"), declared("pg", "^1")};

    const Synced first = sync(declarations);
    EXPECT_TRUE(first.problems.empty()) << first.problems.front();
    EXPECT_EQ(first.installed,
              (std::vector<std::string>{"plugin package `csv` 2.0.0", "plugin package `pg` 1.1.0"}));
    // Only `csv` is listed: a missing checksum is a notice and not a problem, and the package is
    // installed all the same.
    EXPECT_EQ(first.unverified,
              std::vector<std::string>{"plugin package `csv` 2.0.0 came with no checksum to check it against "
                                       "(neither the registry nor kiv.lock gives one); it was installed as "
                                       "downloaded"});
    const Lock pinned = lock();
    EXPECT_EQ(pinned.plugins.at("pg"),
              (LockedPlugin{v("1.1.0"), {{platform, sha256_of(pg_bytes)}}, std::nullopt, {pg_source}}));
    // The registry gave no checksum, so the pin takes the one of the downloaded bytes.
    EXPECT_EQ(pinned.plugins.at("csv"),
              (LockedPlugin{v("2.0.0"), {{platform, sha256_of(csv_bytes)}}, std::nullopt, {csv_format}}));
    // The installed file is called kiv-source-pg although the artifact's file is called
    // kiv-plugin-pg, so the name isn't taken from the `url`.
    EXPECT_EQ(read_file(plugins() / "pg/1.1.0/kiv-source-pg"), pg_bytes);
    // A package of the default registry is also kept in the per-user folder, besides the project's
    // own.
    EXPECT_TRUE(fs::exists(default_plugins_dir() / "pg/1.1.0/kiv-source-pg"));

    // Installed and pinned, the packages need nothing: no line, no index, no new kiv.lock, also
    // when asked to look again.
    const std::optional<std::string> text = lock_text();
    const std::uint64_t inode = inode_of(folder / "kiv.lock");
    // With the index gone, any attempt to read it would show up as a problem in the passes below.
    fs::remove(files / "packages.json");
    for (bool refresh : {false, true}) {
        const Synced again = sync(declarations, true, refresh);
        EXPECT_TRUE(again.problems.empty() && again.installed.empty()) << refresh;
        EXPECT_EQ(lock_text(), text);
        // The same inode shows that the file wasn't replaced by an identical copy.
        EXPECT_EQ(inode_of(folder / "kiv.lock"), inode);
    }
}

TEST_F(PluginSyncInstall, RefreshLooksAgainAtAnUnpinnedPackage) {
    const std::string pg = file("kiv-plugin-pg", pg_bytes);
    write_registry({{"pg", {"source/pg"}, {{"1.0.0", {{.url = pg, .sha256 = sha256_of(pg_bytes)}}}}}});
    ASSERT_TRUE(sync({declared("pg")}).problems.empty());
    // An empty lock drops the pin but leaves the installed version, which is the state that a
    // refresh treats differently from a plain synchronisation.
    ASSERT_TRUE(write_lock_file(folder.path(), Lock{}));
    const std::uint64_t inode = inode_of(folder / "kiv.lock");

    // Without refresh the installed version is used as it is and stays unpinned.
    EXPECT_TRUE(sync({declared("pg")}).installed.empty());
    EXPECT_TRUE(lock().plugins.empty());
    EXPECT_EQ(inode_of(folder / "kiv.lock"), inode);

    // With it, a newer version is installed; an intact current one is found so without a download
    // and pinned all the same.
    write_registry({{"pg",
                     {"source/pg"},
                     {{"1.0.0", {{.url = pg, .sha256 = sha256_of(pg_bytes)}}},
                      {"1.2.0", {{.url = pg, .sha256 = sha256_of(pg_bytes)}}}}}});
    EXPECT_EQ(sync({declared("pg")}, true, true).installed,
              std::vector<std::string>{"plugin package `pg` 1.2.0"});
    // The pin is dropped once more, now with the registry's newest version already installed.
    ASSERT_TRUE(write_lock_file(folder.path(), Lock{}));
    // The artifact that the registry points to is removed, so a download would have to fail and be
    // reported.
    fs::remove(pg);
    const Synced current = sync({declared("pg")}, true, true);
    EXPECT_TRUE(current.problems.empty()) << current.problems.front();
    EXPECT_TRUE(current.installed.empty());
    // Nothing was installed in this pass, so the pin comes from looking at the version already
    // there.
    EXPECT_EQ(lock().plugins.at("pg").version, v("1.2.0"));
}

TEST_F(PluginSyncInstall, AStalePinIsReplacedFromTheDeclaredGithubRepository) {
    // The executable sits in a subfolder of the archive, so the installation has to find it there.
    const std::string archive =
        file("kiv-source-pg.tar.gz", tar_test::write_tar_gz({{"bin/kiv-source-pg", pg_bytes}}));
    // Each release asset is given by its API address, with `{origin}` filled in by the server when
    // it answers. The second asset is the checksum file of the first, found by the suffix
    // `.sha256`.
    const Json listing = Json::array({{{"tag_name", "pg-v1.2.0"},
                                       {"assets",
                                        {{{"name", "kiv-source-pg-1.2.0-linux-x86_64.tar.gz"},
                                          {"url", "{origin}/repos/o/r/releases/assets/1"}},
                                         {{"name", "kiv-source-pg-1.2.0-linux-x86_64.tar.gz.sha256"},
                                          {"url", "{origin}/repos/o/r/releases/assets/2"}}}}}});
    FakeHttpServer github(
        {{"/repos/o/r/releases", {{.body = listing.dump(), .expand_origin = true}}},
         {"/repos/o/r/releases/assets/1", {{.body_file = archive}}},
         {"/repos/o/r/releases/assets/2",
          {{.body = sha256_of(*read_file(archive)) + "  kiv-source-pg-1.2.0-linux-x86_64.tar.gz\n"}}}});
    network.set("KIV_GITHUB_API_URL", github.origin());
    network.set("GITHUB_TOKEN", "t0ken");
    // Installed and pinned from the default registry, which says nothing about the repository's
    // package.
    write_file(plugins() / "pg/1.0.0/kiv-plugin-pg", "old");
    write_file(plugins() / "pg/1.0.0/plugin.json", R"({"executable": "kiv-plugin-pg", "provides": []})");
    // A pin without a source belongs to the default registry, while the package is declared from a
    // repository below. Without that mismatch the installed 1.0.0 would satisfy the declaration
    // and nothing would be fetched.
    ASSERT_TRUE(
        write_lock_file(folder.path(), Lock{{{"pg", {v("1.0.0"), {{platform, "aa"}}, std::nullopt, {}}}}}));

    const Synced synced = sync({declared("pg", "*", {PluginSourceKind::github, "o/r"})});
    EXPECT_TRUE(synced.problems.empty()) << synced.problems.front();
    EXPECT_EQ(synced.installed, std::vector<std::string>{"plugin package `pg` 1.2.0"});
    // The checksum file in the release counts as verification, so no notice is given.
    EXPECT_TRUE(synced.unverified.empty());
    // The checksum pinned is that of the downloaded archive, not of the executable unpacked from
    // it. The new pin also names its source, which keeps it valid only for this declaration.
    EXPECT_EQ(
        lock().plugins.at("pg"),
        (LockedPlugin{v("1.2.0"), {{platform, sha256_of(*read_file(archive))}}, "github:o/r", {pg_source}}));
    EXPECT_EQ(read_file(plugins() / "pg/1.2.0/kiv-source-pg"), pg_bytes);
    // Only packages of the default registry go to the per-user folder, so this install doesn't
    // create it.
    EXPECT_FALSE(fs::exists(default_plugins_dir()));

    const std::vector<LoggedRequest> requests = github.requests();
    std::vector<std::string> targets;
    for (const LoggedRequest& request : requests) targets.push_back(request.target);
    // The order matters: the small checksum file is fetched before the archive that it is to
    // verify.
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/repos/o/r/releases?per_page=100&page=1",
                                        "/repos/o/r/releases/assets/2", "/repos/o/r/releases/assets/1"}));
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    // The token goes with the asset requests too, not just with the listing, as a private
    // repository's files need it as well.
    for (const LoggedRequest& request : requests) {
        EXPECT_EQ(request.header("Authorization"), "Bearer t0ken") << request.target;
        EXPECT_EQ(request.header("User-Agent"), "kiv") << request.target;
    }
    // GitHub's API answers an asset address with a JSON description unless this type is asked for,
    // in which case it sends the file's bytes.
    EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
    EXPECT_EQ(requests[2].header("Accept"), "application/octet-stream");
}

TEST_F(PluginSyncInstall, EachSourcesIndexIsReadOnceAndEveryProblemIsKept) {
    // One server plays both sources. `pg` has no checksum and installs, `csv` has one that can't
    // match its bytes, and the repository has no releases at all.
    FakeHttpServer server(
        {{"/index.json",
          {{.body = registry_index(
                {{"pg", {"source/pg"}, {{"1.0.0", {{.url = "{origin}/pg"}}}}},
                 {"csv", {"format/csv"}, {{"1.0.0", {{.url = "{origin}/csv", .sha256 = "bad"}}}}}}),
            .expand_origin = true}}},
         {"/pg", {{.body = pg_bytes}}},
         {"/csv", {{.body = csv_bytes}}},
         {"/repos/o/r/releases", {{.body = "[]"}}}});
    network.set("KIV_GITHUB_API_URL", server.origin());
    const PluginSource registry{PluginSourceKind::registry, server.url("/index.json")};
    const PluginSource repository{PluginSourceKind::github, "o/r"};
    // Failures come first and the package that installs comes last, so the test would notice if a
    // problem stopped the run early.
    const Synced synced = sync({declared("csv", "*", registry), declared("gh_one", "*", repository),
                                declared("gh_two", "*", repository), declared("pg", "*", registry)});
    // The problems keep the order of the declarations, and packages that share a source each get
    // their own.
    EXPECT_EQ(synced.problems,
              (std::vector<std::string>{
                  "checksum mismatch for plugin package `csv` 1.0.0 (expected bad, got " +
                      sha256_of(csv_bytes) + "); the download was discarded",
                  "no release of github.com/o/r has a `kiv-plugin-gh_one-<version>-<platform>` asset for any "
                  "platform",
                  "no release of github.com/o/r has a `kiv-plugin-gh_two-<version>-<platform>` asset for any "
                  "platform"}));
    EXPECT_EQ(synced.installed, std::vector<std::string>{"plugin package `pg` 1.0.0"});
    // kiv.lock takes what did install, despite the problems.
    EXPECT_EQ(lock().plugins.at("pg").from, "registry:" + server.url("/index.json"));
    EXPECT_FALSE(lock().plugins.contains("csv"));

    std::map<std::string, int> asked;
    // The query is cut off before counting, so requests for different pages of a listing fall
    // under one path.
    for (const LoggedRequest& request : server.requests())
        ++asked[request.target.substr(0, request.target.find('?'))];
    // The registry's index is asked for once although two packages come from it. The artifact that
    // failed its check isn't downloaded a second time.
    EXPECT_EQ(asked, (std::map<std::string, int>{
                         {"/index.json", 1}, {"/pg", 1}, {"/csv", 1}, {"/repos/o/r/releases", 2}}));
}

TEST_F(PluginSyncInstall, WithoutTheDefaultRegistryNothingIsWritten) {
    // `alpha` has a working registry of its own, while `beta` relies on the default one, whose
    // file this test never writes.
    FakeHttpServer server(
        {{"/index.json",
          {{.body = registry_index({{"alpha", {"source/alpha"}, {{"1.0.0", {{.url = "{origin}/a"}}}}}}),
            .expand_origin = true}}},
         {"/a", {{.body = pg_bytes}}}});
    const std::vector<PluginDependency> declarations = {
        declared("alpha", "*", {PluginSourceKind::registry, server.url("/index.json")}), declared("beta")};
    const Synced synced = sync(declarations);
    EXPECT_EQ(synced.problems.size(), 1u);
    EXPECT_TRUE(
        synced.problems.front().starts_with("can't read " + (files / "packages.json").string() + ": "))
        << synced.problems.front();
    // The unreadable index concerns only `beta`; `alpha` is still installed in the same run.
    EXPECT_EQ(synced.installed, std::vector<std::string>{"plugin package `alpha` 1.0.0"});
    // Here even the pin of the package that did install is held back, unlike the single failed
    // packages of the test before, which let the others be recorded.
    EXPECT_FALSE(fs::exists(folder / "kiv.lock"));

    // With installing off nothing is asked of any source.
    fs::remove_all(plugins());
    const std::size_t asked = server.requests().size();
    const Synced off = sync(declarations, false);
    EXPECT_EQ(off.problems,
              (std::vector<std::string>{
                  "the plugin package `alpha` (*) isn't installed and auto-install is off; run `kiv deps`",
                  "the plugin package `beta` (*) isn't installed and auto-install is off; run `kiv deps`"}));
    // Comparing the count from before shows that the reports were made without a single request to
    // the server.
    EXPECT_EQ(server.requests().size(), asked);
}

}  // namespace
}  // namespace kiv::testing
