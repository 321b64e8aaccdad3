// `kiv deps` and `kiv plugin install|update|remove` against a registry written by the test, read
// from a file or served over HTTP: their lines, their messages, the pins they write and remove,
// and what they leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/registry_project.h"
#include "tests/support/fake_http.h"
#include "tests/support/plugin_registry.h"

namespace {

namespace fs = std::filesystem;

using kiv::testing::FakeHttpServer;
using kiv::testing::IndexPackage;
using kiv::testing::IndexVersionEntry;
using kiv::testing::registry_index;
using kiv::testing::sha256_of;
using kiv_e2e::bytes_of;
using kiv_e2e::has_line;
using kiv_e2e::RegistryProject;
using kiv_e2e::SampleFolder;

using kiv_e2e::csv_bytes;
using kiv_e2e::sqlite_bytes;

// A published version whose one artifact, for this platform, is the built plugin.
IndexVersionEntry built(const std::string& version, const std::string& plugin, const std::string& bytes) {
    // The checksum is computed from `bytes`, so a caller must pass the contents of the file that
    // `plugin` names, or the install ends in a checksum mismatch. The address is a path on disk,
    // which suits an index read from a file; the tests that serve an index over HTTP build their
    // entries by hand.
    return {version, {{.url = plugin, .sha256 = sha256_of(bytes)}}};
}

// Every version points at the same executable with the same checksum. The bytes therefore can't
// tell 1.4.0 from 1.5.0, and the tests look at version folders, messages and kiv.lock instead.
IndexPackage csv_package(const std::vector<std::string>& versions) {
    IndexPackage package{"csv", {"format/csv"}, {}};
    for (const std::string& version : versions)
        package.versions.push_back(built(version, KIV_CSV_PLUGIN, csv_bytes()));
    return package;
}

IndexPackage sqlite_package() {
    return {"sqlite", {"source/sqlite"}, {built("1.0.0", KIV_SQLITE_PLUGIN, sqlite_bytes())}};
}

// Targets keep the query string and the order of `requests()`, so comparing the whole list checks
// what was asked, in which order and how often.
std::vector<std::string> targets_of(const FakeHttpServer& server) {
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.target);
    return targets;
}

// The index is served over HTTP rather than named by a missing path because the server keeps a
// list of requests: an early fetch would show up there even if the command still failed with the
// right message.
TEST(PluginCommands, ArgumentErrorsComeBeforeAnyIndexIsRead) {
    RegistryProject p;
    FakeHttpServer server({{"/packages.json", {{.body = registry_index({csv_package({"1.0.0"})})}}}});
    struct Case {
        std::vector<std::string> words;
        std::string line;  // the error line, or its start when the rest is the matcher's own reason
        bool whole;
    };
    // `csv@` is an error and not the same as `csv`: an empty requirement isn't taken as none.
    // `update` accepts ranges, so only a malformed one fails there, while `remove` wants a full
    // three-part version: `1.0` lacks the patch number and `^1.0.0` is a range.
    const Case cases[] = {
        {{"plugin", "install", "csv@"}, "     Error  invalid version ``: ", false},
        {{"plugin", "update", "csv@>=one"}, "     Error  invalid version `>=one`: ", false},
        {{"plugin", "remove", "csv@1.0"},
         "     Error  `1.0` isn't an exact version: the patch number is missing",
         true},
        {{"plugin", "remove", "csv@^1.0.0"}, "     Error  `^1.0.0` isn't an exact version: ", false},
    };
    for (const Case& c : cases) {
        const auto result = p.kiv_words(c.words, server.url("/packages.json"));
        EXPECT_EQ(result.code, 1) << c.words[2] << result.out << result.err;
        // When only the start of the line is fixed, the output must still be a single line: its
        // first newline has to be its last character. With empty output both sides of that
        // comparison would be `npos`, but `starts_with` has already failed by then.
        if (c.whole)
            EXPECT_EQ(result.out, c.line + "\n");
        else
            EXPECT_TRUE(result.out.starts_with(c.line) && result.out.find('\n') == result.out.size() - 1)
                << result.out;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(p.project.exists("kiv.lock"));
    EXPECT_FALSE(fs::exists(p.project_plugins()));
}

// The steps build on each other: each one starts from the kiv.lock and the plugin folder the
// previous one left. The declared `^1` leaves out 2.0.0, and 1.4.0 and 1.5.0 are both allowed, so
// a pinned choice and a newest choice give different versions.
TEST(PluginCommands, InstallHoldsToThePinAndUpdateMovesIt) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, {name: csv, version: '^1'}]\n");
    const std::string registry =
        p.registry_file({sqlite_package(), csv_package({"1.4.0", "1.5.0", "2.0.0"})});
    const auto install = [&](const std::string& command, const std::string& text) {
        return p.kiv_words({"plugin", command, text}, registry);
    };

    // 1.4.0 is deliberately not the newest version `^1` allows. If 1.5.0 were pinned here, the
    // next install couldn't show whether it followed the pin or just took the newest.
    const auto first = install("install", "csv@=1.4.0");
    EXPECT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_EQ(
        first.out,
        " Installed  plugin package `csv` 1.4.0 (format/csv)\n    Locked  kiv.lock pins `csv` to 1.4.0\n");
    // The default registry's download sits in the per-user folder and is linked into the project.
    EXPECT_TRUE(fs::equivalent(p.project_plugins() / "csv/1.4.0/kiv-format-csv",
                               p.user_plugins() / "csv/1.4.0/kiv-format-csv"));
    const std::string pinned = p.project.read("kiv.lock");
    EXPECT_NE(pinned.find("  csv:\n    version: 1.4.0\n"), std::string::npos) << pinned;

    // Without a requirement the pinned version is installed again, though 1.5.0 is newer.
    const auto again = install("install", "csv");
    // The lines are the same as the first time although the version was already there; the
    // comparison of kiv.lock below shows that the pin itself didn't change.
    EXPECT_EQ(
        again.out,
        " Installed  plugin package `csv` 1.4.0 (format/csv)\n    Locked  kiv.lock pins `csv` to 1.4.0\n");
    EXPECT_EQ(p.project.read("kiv.lock"), pinned);

    // The version the pin chose is held to the pin, though the registry gives no checksum.
    p.outside.file("other.bin", "#!/bin/sh\n");
    // This index lists csv 1.4.0 with other bytes and no `sha256`, so the expected checksum in the
    // error can only come from kiv.lock, which recorded it at the first install.
    p.outside.file(
        "unchecked.json",
        registry_index(
            {sqlite_package(),
             {"csv", {"format/csv"}, {{"1.4.0", {{.url = (p.outside.root() / "other.bin").string()}}}}}}));
    const std::string unchecked = (p.outside.root() / "unchecked.json").string();
    const auto other_bytes = p.kiv_words({"plugin", "install", "csv"}, unchecked);
    EXPECT_EQ(other_bytes.code, 1) << other_bytes.out << other_bytes.err;
    EXPECT_EQ(other_bytes.out, "     Error  checksum mismatch for plugin package `csv` 1.4.0 (expected " +
                                   sha256_of(csv_bytes()) + ", got " + sha256_of("#!/bin/sh\n") +
                                   "); the download was discarded\n");
    EXPECT_EQ(p.project.read("kiv.lock"), pinned);
    // Compared by checksum: a mismatch would print tens of megabytes.
    EXPECT_EQ(sha256_of(bytes_of(p.project_plugins() / "csv/1.4.0/kiv-format-csv")), sha256_of(csv_bytes()));

    // Update takes the newest version the declared `^1` allows.
    const auto update = install("update", "csv");
    EXPECT_EQ(update.code, 0) << update.out << update.err;
    // 2.0.0 is the newest version listed, but it lies outside `^1`, so the update stops at 1.5.0.
    // Unlike `install`, it isn't held to the pinned 1.4.0.
    EXPECT_EQ(
        update.out,
        " Installed  plugin package `csv` 1.5.0 (format/csv)\n    Locked  kiv.lock pins `csv` to 1.5.0\n");
    const std::string updated = p.project.read("kiv.lock");
    EXPECT_NE(updated.find("  csv:\n    version: 1.5.0\n"), std::string::npos) << updated;

    // The registry does list 2.0.0, so this failure comes from the declaration and not from a
    // missing version: no version can satisfy both `^1` and `^2`.
    const auto contradiction = install("install", "csv@^2");
    EXPECT_EQ(contradiction.code, 1);
    EXPECT_EQ(contradiction.out,
              "     Error  `^2` contradicts the project's declared constraint `^1` for `csv`\n");
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv/2.0.0"));

    // The given requirement joins the declared one in the message.
    const auto none = install("install", "csv@>=1.6");
    // `^1` and `>=1.6` don't contradict each other, as 1.6.0 would satisfy both. The registry just
    // has nothing there: 1.5.0 is too low for `>=1.6` and 2.0.0 is too high for `^1`.
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out,
              "     Error  no version of the plugin package `csv` matches `^1, >=1.6` for linux-x86_64\n");

    // A pinned version the registry no longer lists.
    const std::string shrunk = p.registry_file({sqlite_package(), csv_package({"1.4.0", "2.0.0"})});
    // 1.4.0 is still listed and `^1` allows it, yet the install doesn't fall back to it, because
    // kiv.lock now pins 1.5.0. The command fails and the pin stays.
    const auto unlisted = p.kiv_words({"plugin", "install", "csv"}, shrunk);
    EXPECT_EQ(unlisted.code, 1);
    EXPECT_EQ(unlisted.out,
              "     Error  no version of the plugin package `csv` matches `^1` for linux-x86_64\n");
    EXPECT_EQ(p.project.read("kiv.lock"), updated);
}

// A registry that now lists only an older version can't move the pin down: a requirement typed
// after `@` must name the version to go down to.
TEST(PluginCommands, AVersionBelowThePinIsInstalledOnlyWhenNamed) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    p.outside.file("csv.bin", csv_bytes());
    // The index text is made before the server has a port, so the address is written as
    // `{origin}`, which the server fills in on routes with `expand_origin`.
    const auto listing = [](const std::string& version) {
        return registry_index({{"csv",
                                {"format/csv"},
                                {{version, {{.url = "{origin}/csv", .sha256 = sha256_of(csv_bytes())}}}}}});
    };
    // Both indexes send the download to the same `/csv`, so the number of requests for that target
    // is the number of downloads, whichever index was read.
    FakeHttpServer server({{"/pinned.json", {{.body = listing("1.0.0"), .expand_origin = true}}},
                           {"/older.json", {{.body = listing("0.9.0"), .expand_origin = true}}},
                           {"/csv", {{.body_file = p.outside.root() / "csv.bin"}}}});
    const auto pinned = p.kiv_words({"plugin", "install", "csv"}, server.url("/pinned.json"));
    ASSERT_EQ(pinned.code, 0) << pinned.out << pinned.err;
    const std::string lock = p.project.read("kiv.lock");
    ASSERT_NE(lock.find("  csv:\n    version: 1.0.0\n"), std::string::npos) << lock;

    // Neither no requirement nor one that allows 0.9.0 without naming it.
    const std::pair<std::string, std::string> refused_words[] = {
        {"update", "csv"}, {"update", "csv@>=0.5"}, {"install", "csv@<1"}, {"update", "csv@0.9"}};
    // Each requirement allows 0.9.0 but none names it. `<1` even rules out the pinned 1.0.0 and is
    // still refused, and `0.9` without its patch number counts as a range.
    for (const auto& [subcommand, text] : refused_words) {
        const auto refused = p.kiv_words({"plugin", subcommand, text}, server.url("/older.json"));
        EXPECT_EQ(refused.code, 1) << text << refused.out << refused.err;
        // The advice repeats the subcommand that was typed and gives the full version, so it can
        // be run as it stands.
        EXPECT_EQ(refused.out,
                  "     Error  plugin package `csv` 0.9.0 is older than the 1.0.0 that kiv.lock pins, and an "
                  "older version is installed only when it's named; run `kiv plugin " +
                      subcommand + " csv@0.9.0` to go down to it\n")
            << text;
    }
    EXPECT_EQ(p.project.read("kiv.lock"), lock);
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv/0.9.0"));
    EXPECT_FALSE(fs::exists(p.user_plugins() / "csv/0.9.0"));
    // The single request for `/csv` belongs to the first install. The four refusals read the index
    // but were decided before anything was downloaded.
    const std::vector<std::string> targets = targets_of(server);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/csv"), 1) << testing::PrintToString(targets);

    // With all three parts given, the version counts as named even without `=`, and the pin moves
    // down with it.
    const auto named = p.kiv_words({"plugin", "update", "csv@0.9.0"}, server.url("/older.json"));
    EXPECT_EQ(named.code, 0) << named.out << named.err;
    EXPECT_EQ(
        named.out,
        " Installed  plugin package `csv` 0.9.0 (format/csv)\n    Locked  kiv.lock pins `csv` to 0.9.0\n");
    EXPECT_NE(p.project.read("kiv.lock").find("  csv:\n    version: 0.9.0\n"), std::string::npos);
}

TEST(PluginCommands, PackagesTheProjectDoesntDeclareOrUsesFromAFile) {
    RegistryProject p;
    // `csv` is declared with a local path and `office` and `sheets` aren't declared at all.
    // `office` and `sheets` both list `format/xlsx`, which gives the hint below two packages to
    // name.
    p.project.file("dependencies.yml", "plugins: [sqlite, {name: csv, local: bin/kiv-format-csv}]\n");
    const std::string registry = p.registry_file(
        {sqlite_package(),
         {"office", {"format/xlsx", "format/ods"}, {built("3.0.0", KIV_CSV_PLUGIN, csv_bytes())}},
         {"sheets", {"format/xlsx"}, {}}});

    // A local declaration has nothing to install, whatever is typed after `@`.
    const auto local = p.kiv_words({"plugin", "install", "csv@^9"}, "/nonexistent/registry.json");
    // The registry path doesn't exist, so success shows that no index was read. `^9` would match
    // no csv version in these tests, and it isn't held against the local file.
    EXPECT_EQ(local.code, 0) << local.out << local.err;
    EXPECT_EQ(
        local.out,
        "     Local  plugin package `csv` is used from bin/kiv-format-csv; there's nothing to install\n");

    struct Unknown {
        std::string name;
        std::string line;
    };
    // `xlsx` is a plugin inside packages and not a package, so the error names the packages that
    // list it. `Office` differs from `office` only in its capital: package names are matched by
    // case, and no hint follows since no plugin has that name either.
    const Unknown unknown[] = {
        {"xlsx",
         "     Error  the registry has no plugin package `xlsx`; the `xlsx` plugin comes in `office`, "
         "`sheets`\n"},
        {"Office", "     Error  the registry has no plugin package `Office`\n"},
    };
    for (const Unknown& u : unknown) {
        const auto result = p.kiv_words({"plugin", "install", u.name}, registry);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.out, u.line);
    }

    // An undeclared package goes into the project's folder and is not pinned.
    const auto office = p.kiv_words({"plugin", "install", "office"}, registry);
    EXPECT_EQ(office.code, 0) << office.out << office.err;
    EXPECT_EQ(office.out, " Installed  plugin package `office` 3.0.0 (format/xlsx, format/ods)\n");
    // The file is named after the package here, `kiv-plugin-office`, where the csv package with
    // its single format gets `kiv-format-csv`.
    EXPECT_EQ(bytes_of(p.project_plugins() / "office/3.0.0/kiv-plugin-office"), csv_bytes());
    EXPECT_FALSE(p.project.exists("kiv.lock"));

    // Outside a project the plugin folder is KIV_PLUGINS_DIR, and no kiv.lock is read or written.
    const SampleFolder elsewhere;
    // `run_kiv` is called directly so that `--project-dir` can point at the other folder. The
    // registry is the same, which leaves the folder and KIV_PLUGINS_DIR as the differences from
    // the install above.
    const auto outside =
        kiv_e2e::run_kiv({"plugin", "install", "office", "--project-dir", elsewhere.path()},
                         p.options(registry, {{"KIV_PLUGINS_DIR", (elsewhere.root() / "plugins").string()}}));
    EXPECT_EQ(outside.code, 0) << outside.out << outside.err;
    EXPECT_TRUE(fs::is_regular_file(elsewhere.root() / "plugins/office/3.0.0/kiv-plugin-office"));
    EXPECT_FALSE(elsewhere.exists("kiv.lock"));
}

TEST(PluginCommands, RemoveDeletesVersionsAndThePinWithThePinnedOne) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    const std::string registry = p.registry_file({sqlite_package(), csv_package({"1.0.0", "2.0.0"})});
    const auto kiv = [&](const std::string& command, const std::string& text) {
        return p.kiv_words({"plugin", command, text}, registry);
    };
    // Two versions can be installed side by side, each in its own folder, but kiv.lock holds one
    // pin per package: the second install moves it from 1.0.0 to 2.0.0.
    ASSERT_EQ(kiv("install", "csv@=1.0.0").code, 0);
    ASSERT_EQ(kiv("install", "csv@=2.0.0").code, 0);
    const std::string pinned_to_2 = p.project.read("kiv.lock");

    // Not the pinned version: the pin stays.
    const auto older = kiv("remove", "csv@1.0.0");
    EXPECT_EQ(older.code, 0) << older.out << older.err;
    // The whole output is compared, so this also checks that no `Unlocked` line is printed while
    // the pin stays.
    EXPECT_EQ(older.out, "   Removed  plugin package `csv` 1.0.0\n");
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv/1.0.0"));
    // Removal takes the version out of the project only; the copy in the per-user folder, which
    // the project linked to, stays.
    EXPECT_TRUE(fs::exists(p.user_plugins() / "csv/1.0.0/kiv-format-csv"));
    EXPECT_EQ(p.project.read("kiv.lock"), pinned_to_2);

    // Every version of the package, lowest first, and the pin with them.
    ASSERT_EQ(kiv("install", "csv@=1.0.0").code, 0);
    // Installing `=1.0.0` again went below the pinned 2.0.0, which is allowed because the version
    // was named. Both versions are now in the project and the pin is at 1.0.0.
    const auto all = kiv("remove", "csv");
    EXPECT_EQ(all.code, 0) << all.out << all.err;
    EXPECT_EQ(all.out,
              "   Removed  plugin package `csv` 1.0.0\n   Removed  plugin package `csv` 2.0.0\n"
              "  Unlocked  removed the pin from kiv.lock\n");
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv/1.0.0"));
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv/2.0.0"));
    const std::string unpinned = p.project.read("kiv.lock");
    // The search is for the bare name anywhere in the file, so an entry left behind without its
    // version would fail too.
    EXPECT_EQ(unpinned.find("csv"), std::string::npos) << unpinned;

    const auto gone = kiv("remove", "csv");
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.out, "     Error  no installed plugin package matches `csv`\n");

    // A loose executable has no version to match, and goes alone: the link, not what it names.
    fs::create_symlink(KIV_CSV_PLUGIN, p.project_plugins() / "kiv-format-csv");
    const auto versioned = kiv("remove", "csv@1.0.0");
    EXPECT_EQ(versioned.code, 1);
    EXPECT_EQ(versioned.out, "     Error  no installed plugin package matches `csv@1.0.0`\n");
    const auto loose = kiv("remove", "csv");
    EXPECT_EQ(loose.code, 0) << loose.out << loose.err;
    EXPECT_EQ(loose.out, "   Removed  plugin package `csv` (unversioned)\n");
    // `is_symlink` looks at the link itself. `exists` would follow it to the built plugin, so it
    // couldn't tell a removed link from one left dangling; the next check makes sure the target
    // wasn't deleted in its place.
    EXPECT_FALSE(fs::is_symlink(p.project_plugins() / "kiv-format-csv"));
    EXPECT_TRUE(fs::exists(KIV_CSV_PLUGIN));
    EXPECT_EQ(p.project.read("kiv.lock"), unpinned);
}

// A kiv.lock that can't be read pins nothing, and the commands neither report it nor write it.
TEST(PluginCommands, AKivLockThatCantBeReadIsLeftAlone) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    // The bracket is never closed, so the text isn't valid YAML at all, rather than valid YAML of
    // the wrong shape.
    const std::string broken = "plugins: [not, a, map\n";
    p.project.file("kiv.lock", broken);
    const std::string registry = p.registry_file({sqlite_package(), csv_package({"1.0.0"})});

    const auto install = p.kiv_words({"plugin", "install", "csv"}, registry);
    EXPECT_EQ(install.code, 0) << install.out << install.err;
    // Comparing the whole output proves two things: there is no warning about kiv.lock, and no
    // `Locked` line claiming a pin that wasn't written.
    EXPECT_EQ(install.out, " Installed  plugin package `csv` 1.0.0 (format/csv)\n");
    const auto remove = p.kiv_words({"plugin", "remove", "csv"}, registry);
    EXPECT_EQ(remove.code, 0) << remove.out << remove.err;
    EXPECT_EQ(remove.out, "   Removed  plugin package `csv` 1.0.0\n");
    EXPECT_EQ(p.project.read("kiv.lock"), broken);
}

TEST(PluginCommands, AGithubPackageComesFromItsReleases) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, {name: csv, github: acme/csv}]\n");
    // The version comes from the release: tag `v1.2.0` gives 1.2.0 without the `v`. The asset's
    // name carries the plugin, the version and the platform, and its `url` is the API address that
    // is downloaded.
    const nlohmann::json listing =
        nlohmann::json::array({{{"tag_name", "v1.2.0"},
                                {"assets",
                                 {{{"name", "kiv-format-csv-1.2.0-linux-x86_64"},
                                   {"url", "{origin}/repos/acme/csv/releases/assets/7"}}}}}});
    p.outside.file("csv.bin", csv_bytes());
    FakeHttpServer github(
        {{"/repos/acme/csv/releases", {{.body = listing.dump(), .expand_origin = true}}},
         {"/repos/acme/csv/releases/assets/7", {{.body_file = p.outside.root() / "csv.bin"}}}});

    // The registry path doesn't exist, so the install can't depend on the default registry for a
    // package declared with `github:`. KIV_GITHUB_API_URL sends the API calls to the local server.
    const auto result = p.kiv_words({"plugin", "install", "csv"}, "/nonexistent/registry.json",
                                    {{"KIV_GITHUB_API_URL", github.origin()}, {"GITHUB_TOKEN", "t0ken"}});
    EXPECT_EQ(result.code, 0) << result.out << result.err;
    // The listing gives no checksum and this first install finds no pin, so there is nothing to
    // compare with and the package is installed with a warning. The mismatch test above shows the
    // other case, where the pin supplies the checksum.
    EXPECT_TRUE(
        has_line(result.out,
                 "   Warning  plugin package `csv` 1.2.0 came with no checksum to check it against (neither "
                 "the registry nor kiv.lock gives one); it was installed as downloaded"))
        << result.out;
    EXPECT_TRUE(has_line(result.out, " Installed  plugin package `csv` 1.2.0 (format/csv)")) << result.out;
    EXPECT_TRUE(has_line(result.out, "    Locked  kiv.lock pins `csv` to 1.2.0")) << result.out;
    EXPECT_NE(p.project.read("kiv.lock").find("    from: github:acme/csv\n"), std::string::npos);
    EXPECT_EQ(bytes_of(p.project_plugins() / "csv/1.2.0/kiv-format-csv"), csv_bytes());
    // Only the default registry goes through the per-user folder.
    EXPECT_FALSE(fs::exists(p.user_plugins() / "csv"));

    const auto requests = github.requests();
    // The listing is asked for in pages of 100. With a single release on page 1, no second page is
    // requested.
    EXPECT_EQ(targets_of(github), (std::vector<std::string>{"/repos/acme/csv/releases?per_page=100&page=1",
                                                            "/repos/acme/csv/releases/assets/7"}));
    // The size is asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    // GitHub's asset address answers with a JSON description unless `application/octet-stream` is
    // asked for, so with the listing's `Accept` header the download would be JSON instead of the
    // executable.
    EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Authorization"), "Bearer t0ken") << request.target;
        EXPECT_EQ(request.header("User-Agent"), "kiv") << request.target;
    }
}

TEST(Deps, InstallsAndPinsOnceThenHasNothingToDo) {
    RegistryProject p;
    const std::string synced =
        "    Synced  2 plugin(s), 0 package(s) and 0 companion(s); plugin/package kiv.lock is up to date\n";
    // One good package is altered after it is built: the checksum keeps the 64 hex digits of a
    // SHA-256 but doesn't belong to the bytes, so the download runs and then fails its check.
    IndexPackage broken = csv_package({"1.0.0"});
    broken.versions[0].artifacts[0].sha256 = std::string(64, '0');
    const auto failed = p.kiv("deps", p.registry_file({sqlite_package(), broken}));
    EXPECT_EQ(failed.code, 1) << failed.out << failed.err;
    EXPECT_TRUE(
        has_line(failed.out, "     Error  checksum mismatch for plugin package `csv` 1.0.0 (expected " +
                                 std::string(64, '0') + ", got " + sha256_of(csv_bytes()) +
                                 "); the download was discarded"))
        << failed.out;
    EXPECT_EQ(failed.out.find("Synced"), std::string::npos) << failed.out;

    const auto first = p.kiv("deps", p.registry_file({sqlite_package(), csv_package({"1.0.0"})}));
    EXPECT_EQ(first.code, 0) << first.out << first.err;
    // `deps` prints a shorter line than `plugin install`: no list of the plugins provided and no
    // `Locked` line, though the pin is written all the same. The failed attempt before it doesn't
    // get in the way.
    EXPECT_EQ(first.out, " Installed  plugin package `csv` 1.0.0\n" + synced);
    const std::string lock = p.project.read("kiv.lock");

    // Everything installed and pinned: no index is read, nothing is printed but the summary, and
    // kiv.lock keeps its bytes.
    const auto second = p.kiv("deps", "/nonexistent/registry.json");
    EXPECT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_EQ(second.out, synced);
    EXPECT_EQ(p.project.read("kiv.lock"), lock);

    // Declared from another registry, the pin is stale: deps installs from there and replaces it.
    // An index served over the web names web addresses alone.
    p.outside.file("csv.bin", csv_bytes());
    // The version is 1.1.0 while the pin says 1.0.0, so the output and kiv.lock show which
    // registry was used even though the bytes are the same.
    const IndexPackage served{
        "csv", {"format/csv"}, {{"1.1.0", {{.url = "{origin}/csv", .sha256 = sha256_of(csv_bytes())}}}}};
    FakeHttpServer other({{"/other.json", {{.body = registry_index({served}), .expand_origin = true}}},
                          {"/csv", {{.body_file = p.outside.root() / "csv.bin"}}}});
    p.project.file("dependencies.yml",
                   "plugins: [sqlite, {name: csv, registry: '" + other.url("/other.json") + "'}]\n");
    // The registry passed to the command still doesn't exist. It isn't needed, because csv names
    // its own registry and sqlite has nothing left to install.
    const auto moved = p.kiv("deps", "/nonexistent/registry.json");
    EXPECT_EQ(moved.code, 0) << moved.out << moved.err;
    EXPECT_EQ(moved.out, " Installed  plugin package `csv` 1.1.0\n" + synced);
    const std::string replaced = p.project.read("kiv.lock");
    EXPECT_NE(replaced.find("  csv:\n    version: 1.1.0\n"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("    from: registry:" + other.url("/other.json") + "\n"), std::string::npos)
        << replaced;
    EXPECT_EQ(targets_of(other), (std::vector<std::string>{"/other.json", "/csv"}));

    // A declared package is counted beside the plugins.
    p.project.file("dependencies.yml", p.project.read("dependencies.yml") + "packages:\n  - local: shared\n");
    p.project.file("shared/macros/util.sql", "{% macro one() %}1{% endmacro %}\n");
    // Only the package count changes, from 0 to 1. A local package needs no registry, and the
    // plugins are already installed and pinned, so the missing index still doesn't matter.
    const auto counted = p.kiv("deps", "/nonexistent/registry.json");
    EXPECT_EQ(counted.code, 0) << counted.out << counted.err;
    EXPECT_EQ(
        counted.out,
        "    Synced  2 plugin(s), 1 package(s) and 0 companion(s); plugin/package kiv.lock is up to date\n");
}

}  // namespace
