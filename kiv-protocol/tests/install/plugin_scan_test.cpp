/*
 * Builds plugin folders on disk and checks what a scan lists: loose executables first, then
 * package versions from lowest to highest, with unusable entries left out. Loose `kiv-plugin-`
 * executables are asked what they provide, while package versions answer through their manifest.
 * The fixture mixes valid and invalid entries in one folder, and the tests compare the scan of the
 * whole folder, the scan by name and the reusable scan that keeps its listing until told to
 * forget.
 */
#include "kiv-protocol/src/install/plugin_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "kiv-protocol/src/install/plugin_folder_scan.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "kiv-protocol/tests/host/host_fixture.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedPlugin;

void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A version folder with its executable and a manifest naming it.
void install_version(const fs::path& plugin_folder, const std::string& package, const std::string& version) {
    // The executable is written first because that also creates the version folder, which the
    // manifest writer doesn't do.
    fs::path folder = plugin_folder / package / version;
    write_file(folder / "bin" / package, "");
    ASSERT_TRUE(write_plugin_manifest(folder, {"bin/" + package, {{PluginKind::source, package}}}));
}

// What a scan found, one line an entry: name, executable relative to the plugin folder, version.
std::vector<std::string> listed(const std::vector<InstalledPlugin>& found, const fs::path& plugin_folder) {
    std::vector<std::string> lines;
    for (const auto& plugin : found) {
        // The relative path is worked out from the text alone, so links aren't followed. A loose
        // executable has no version and shows "-".
        lines.push_back(plugin.name + " " + plugin.executable.lexically_relative(plugin_folder).string() +
                        " " + (plugin.version ? semver::version_text(*plugin.version) : "-"));
    }
    return lines;
}

class PluginScan : public ::testing::Test {
  protected:
    void SetUp() override {
        set_host_timings(testing::fast_timings());
        // The scripted plugin's own folder becomes the scan root, so its executable is itself one
        // of the loose entries.
        plugin = ScriptedPlugin::make("kiv-plugin-pg",
                                      {{"hello", {{"provides", {"source/pg", "destination/pg"}}}}});
        root = plugin.folder();
        write_file(root / "kiv-source-pg", "");          // known by its name, never started
        write_file(root / "kiv-plugin-broken", "text");  // can't be started
        // Names with a capital or a dash aren't listed, either as loose files here or as the
        // packages `Pg` and `my-pg` below.
        write_file(root / "kiv-plugin-My", "");
        write_file(root / "kiv-plugin-my-pg", "");
        write_file(root / "notes.txt", "");
        // A folder named like a loose executable must not be taken for one.
        fs::create_directories(root / "kiv-source-folder");

        // Written highest first, so a scan that kept the order of creation would fail.
        for (const char* version : {"1.10.0", "1.9.0", "1.0.0", "1.0.0-rc.1"})
            install_version(root, "pg", version);
        install_version(root, "other", "0.1.0");
        install_version(root, "Pg", "1.0.0");
        install_version(root, "my-pg", "1.0.0");
        // This folder name and the next two aren't full semantic versions: a part is missing,
        // there are no numbers, or a `v` leads.
        install_version(root, "pg", "1.2");
        install_version(root, "pg", "latest");
        install_version(root, "pg", "v2.0.0");
        // The extra `checksum` key is ignored, so this version stays listed.
        write_file(root / "pg" / "1.5.0" / "kiv-plugin-pg", "");
        write_file(root / "pg" / "1.5.0" / "plugin.json",
                   R"({"executable": "kiv-plugin-pg", "checksum": [1], "provides": ["source/pg"]})");
        write_file(root / "pg" / "3.0.0" / "kiv-plugin-pg", "");
        // Without `provides` the manifest is invalid and the version is left out, although its
        // executable exists.
        write_file(root / "pg" / "3.0.0" / "plugin.json", R"({"executable": "kiv-plugin-pg"})");
        fs::create_directories(root / "pg" / "4.0.0");
        ASSERT_TRUE(
            write_plugin_manifest(root / "pg" / "4.0.0", {"kiv-plugin-pg", {}}));  // executable missing
        write_file(root / "pg" / "5.0.0" / "kiv-plugin-pg", "");                   // no plugin.json
    }
    void TearDown() override { fs::remove_all(root); }

    ScriptedPlugin plugin;
    fs::path root;
};

TEST_F(PluginScan, ListsLooseExecutablesThenPackageVersionsLowestFirst) {
    // Versions are compared by semantic precedence: 1.0.0-rc.1 comes before 1.0.0, and 1.10.0
    // after 1.9.0, where plain text order would put 1.10.0 ahead of 1.5.0.
    const std::vector<std::string> expected{
        "broken kiv-plugin-broken -",
        "pg kiv-plugin-pg -",
        "pg kiv-source-pg -",
        "other other/0.1.0/bin/other 0.1.0",
        "pg pg/1.0.0-rc.1/bin/pg 1.0.0-rc.1",
        "pg pg/1.0.0/bin/pg 1.0.0",
        "pg pg/1.5.0/kiv-plugin-pg 1.5.0",
        "pg pg/1.9.0/bin/pg 1.9.0",
        "pg pg/1.10.0/bin/pg 1.10.0",
    };
    auto found = scan_plugin_folder(root);
    EXPECT_EQ(listed(found, root), expected);
    ASSERT_EQ(found.size(), expected.size());
    // An executable that can't be started stays in the list with nothing provided, rather than
    // ending the scan.
    EXPECT_EQ(found[0].provides, std::vector<PluginId>{});
    EXPECT_EQ(found[1].provides,
              (std::vector<PluginId>{{PluginKind::source, "pg"}, {PluginKind::destination, "pg"}}));
    EXPECT_EQ(found[2].provides, (std::vector<PluginId>{{PluginKind::source, "pg"}}));
    // Index 6 is pg 1.5.0, whose manifest names the source alone, unlike the loose `kiv-plugin-pg`
    // at index 1.
    EXPECT_EQ(found[6].provides, (std::vector<PluginId>{{PluginKind::source, "pg"}}));
}

TEST_F(PluginScan, NameFilterKeepsBothLooseExecutablesBeforeThePackage) {
    const std::vector<std::string> expected{
        "pg kiv-plugin-pg -",
        "pg kiv-source-pg -",
        "pg pg/1.0.0-rc.1/bin/pg 1.0.0-rc.1",
        "pg pg/1.0.0/bin/pg 1.0.0",
        "pg pg/1.5.0/kiv-plugin-pg 1.5.0",
        "pg pg/1.9.0/bin/pg 1.9.0",
        "pg pg/1.10.0/bin/pg 1.10.0",
    };
    EXPECT_EQ(listed(scan_plugin_executables(root, "pg"), root), expected);
    // The name is matched with its case, and the existing `Pg` folder doesn't make it a valid one.
    EXPECT_EQ(listed(scan_plugin_executables(root, "Pg"), root), std::vector<std::string>{});
}

// One command's scan answers each name as a scan of its own would, from one listing of the
// folder: what appears in the folder afterwards is seen only once the scan forgets.
TEST_F(PluginScan, AFolderScanListsOnceUntilItForgets) {
    PluginFolderScan scan(root);
    EXPECT_EQ(scan.executables("pg"), scan_plugin_executables(root, "pg"));
    EXPECT_EQ(scan.executables("other"), scan_plugin_executables(root, "other"));

    // 2.0.0 would sort after 1.10.0, so the last entry tells whether the folder was listed again.
    install_version(root, "pg", "2.0.0");
    write_file(root / "kiv-source-late", "");
    install_version(root, "late", "1.0.0");
    EXPECT_EQ(listed(scan.executables("pg"), root).back(), "pg pg/1.10.0/bin/pg 1.10.0");
    // This name is asked for the first time here and is still unknown, so the folder's listing
    // itself is kept, not just earlier answers.
    EXPECT_EQ(scan.executables("late"), std::vector<InstalledPlugin>{});

    scan.forget();
    EXPECT_EQ(listed(scan.executables("pg"), root).back(), "pg pg/2.0.0/bin/pg 2.0.0");
    EXPECT_EQ(listed(scan.executables("late"), root),
              (std::vector<std::string>{"late kiv-source-late -", "late late/1.0.0/bin/late 1.0.0"}));
}

TEST(PluginScanFolder, MissingOrNotAFolderGivesNothingAndCreatesNothing) {
    // The parent is missing as well, so the check below notices a scan that creates any part of
    // the path.
    fs::path missing = fs::temp_directory_path() / "kiv-scan-missing" / "plugins";
    EXPECT_TRUE(scan_plugin_folder(missing).empty());
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    EXPECT_TRUE(scan_plugin_folder("/etc/hostname").empty());
}

// Entries whose metadata can't be read (links to nothing, a link loop) are skipped, and the
// listing goes on past them; root sees these faults too.
TEST(PluginScanFolder, EntriesThatFailToReadAreSkipped) {
    fs::path root = fs::temp_directory_path() / ("kiv-scan-faults-" + std::to_string(getpid()));
    // Clears leftovers of an earlier run with the same process id, since creating a link fails
    // when its name is taken.
    fs::remove_all(root);
    write_file(root / "kiv-source-b", "");
    install_version(root, "pkg", "2.0.0");
    // The bad entries sort on both sides of the good ones: `a` and `c` around `b`, 1.0.0 below and
    // 3.0.0 above 2.0.0. A scan that stopped at a fault would lose something.
    const std::pair<const char*, const char*> links[] = {
        {"kiv-source-a", "nowhere"},           // a loose executable
        {"kiv-source-c", "kiv-source-c"},      // a loop
        {"gone", "nowhere"},                   // a package folder
        {"pkg/1.0.0", "nowhere"},              // a version folder
        {"pkg/3.0.0/bin/pkg", "nowhere"},      // a version's executable
        {"pkg/4.0.0/plugin.json", "nowhere"},  // a version's manifest
    };
    for (const auto& [link, target] : links) {
        fs::create_directories((root / link).parent_path());
        fs::create_symlink(target, root / link);
    }
    // Has to follow the loop, which creates the 3.0.0 folder. With this manifest valid, the
    // dangling executable is the one reason to skip the version.
    ASSERT_TRUE(write_plugin_manifest(root / "pkg" / "3.0.0", {"bin/pkg", {}}));
    // The reverse case: the executable is real and the manifest is the dangling link.
    write_file(root / "pkg" / "4.0.0" / "bin" / "pkg", "");
    const std::vector<std::string> expected{"b kiv-source-b -", "pkg pkg/2.0.0/bin/pkg 2.0.0"};
    EXPECT_EQ(listed(scan_plugin_folder(root), root), expected);
    fs::remove_all(root);
}

}  // namespace
}  // namespace kiv
