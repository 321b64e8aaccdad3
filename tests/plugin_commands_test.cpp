// `kiv deps` and `kiv plugin install|update|remove` against a registry written by the test, read
// from a file or served over HTTP: their lines, their messages, the pins they write and remove,
// and what they leave alone.
#include <gtest/gtest.h>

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

const std::string sqlite_bytes = bytes_of(KIV_SQLITE_PLUGIN);
const std::string csv_bytes = bytes_of(KIV_CSV_PLUGIN);

// A published version whose one artifact, for this platform, is the built plugin.
IndexVersionEntry built(const std::string& version, const std::string& plugin, const std::string& bytes) {
    return {version, {{.url = plugin, .sha256 = sha256_of(bytes)}}};
}

IndexPackage csv_package(const std::vector<std::string>& versions) {
    IndexPackage package{"csv", {"format/csv"}, {}};
    for (const std::string& version : versions)
        package.versions.push_back(built(version, KIV_CSV_PLUGIN, csv_bytes));
    return package;
}

const IndexPackage sqlite_package{
    "sqlite", {"source/sqlite"}, {built("1.0.0", KIV_SQLITE_PLUGIN, sqlite_bytes)}};

std::vector<std::string> targets_of(const FakeHttpServer& server) {
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.target);
    return targets;
}

TEST(Deps, InstallsAndPinsOnceThenHasNothingToDo) {
    RegistryProject p;
    const std::string synced =
        "    Synced  2 plugin(s), 0 package(s) and 0 companion(s); plugin/package kiv.lock is up to date\n";
    IndexPackage broken = csv_package({"1.0.0"});
    broken.versions[0].artifacts[0].sha256 = std::string(64, '0');
    const auto failed = p.kiv("deps", p.registry_file({sqlite_package, broken}));
    EXPECT_EQ(failed.code, 1) << failed.out << failed.err;
    EXPECT_TRUE(
        has_line(failed.out, "     Error  checksum mismatch for plugin package `csv` 1.0.0 (expected " +
                                 std::string(64, '0') + ", got " + sha256_of(csv_bytes) +
                                 "); the download was discarded"))
        << failed.out;
    EXPECT_EQ(failed.out.find("Synced"), std::string::npos) << failed.out;

    const auto first = p.kiv("deps", p.registry_file({sqlite_package, csv_package({"1.0.0"})}));
    EXPECT_EQ(first.code, 0) << first.out << first.err;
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
    p.outside.file("csv.bin", csv_bytes);
    const IndexPackage served{
        "csv", {"format/csv"}, {{"1.1.0", {{.url = "{origin}/csv", .sha256 = sha256_of(csv_bytes)}}}}};
    FakeHttpServer other({{"/other.json", {{.body = registry_index({served}), .expand_origin = true}}},
                          {"/csv", {{.body_file = p.outside.root() / "csv.bin"}}}});
    p.project.file("dependencies.yml",
                   "plugins: [sqlite, {name: csv, registry: '" + other.url("/other.json") + "'}]\n");
    const auto moved = p.kiv("deps", "/nonexistent/registry.json");
    EXPECT_EQ(moved.code, 0) << moved.out << moved.err;
    EXPECT_EQ(moved.out, " Installed  plugin package `csv` 1.1.0\n" + synced);
    const std::string replaced = p.project.read("kiv.lock");
    EXPECT_NE(replaced.find("  csv:\n    version: 1.1.0\n"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("    from: registry:" + other.url("/other.json") + "\n"), std::string::npos)
        << replaced;
    EXPECT_EQ(targets_of(other), (std::vector<std::string>{"/other.json", "/csv"}));
}

}  // namespace
