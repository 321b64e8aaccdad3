// Registries and release listings on this machine that try to get code installed that nothing
// checked, or to fill the memory or the disk, and registry addresses with a token in them: kiv.lock's
// pins hold against the registry and the per-user folder, listings and downloads stop at their
// limits, and the token is never shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/tar/tests/tar_writer.h"
#include "tests/kiv_process.h"
#include "tests/registry_project.h"
#include "tests/support/fake_http.h"
#include "tests/support/plugin_registry.h"

namespace kiv_e2e {
namespace {

namespace fs = std::filesystem;

using kiv::testing::FakeHttpServer;
using kiv::testing::IndexPackage;
using kiv::testing::registry_index;
using kiv::testing::sha256_of;

const std::string planted = "#!/bin/sh\necho planted\n";

std::vector<std::string> targets_of(const FakeHttpServer& server) {
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.target);
    return targets;
}

IndexPackage sqlite_package(const std::string& url = KIV_SQLITE_PLUGIN) {
    return {"sqlite", {"source/sqlite"}, {{"1.0.0", {{.url = url, .sha256 = sha256_of(sqlite_bytes())}}}}};
}

// csv 1.0.0 from the built plugin, installed and pinned beside sqlite.
void install_csv(const RegistryProject& p) {
    const IndexPackage csv{
        "csv", {"format/csv"}, {{"1.0.0", {{.url = KIV_CSV_PLUGIN, .sha256 = sha256_of(csv_bytes())}}}}};
    const auto installed = p.kiv("deps", p.registry_file({sqlite_package(), csv}));
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
}

// kiv.lock pins csv with one checksum for every platform, the registry gives that checksum for
// another platform and none for this one: the pin can't stand aside for nothing.
TEST(HostileRegistry, APinForEveryPlatformIsNotCancelledByAnotherPlatformsChecksum) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    install_csv(p);
    std::string lock = p.project.read("kiv.lock");
    const std::string pinned = sha256_of(csv_bytes());
    const std::size_t csv_pin = lock.find("  csv:\n    version: 1.0.0\n    sha256:");
    ASSERT_NE(csv_pin, std::string::npos) << lock;
    const std::size_t rest = lock.find("\n  sqlite:", csv_pin);
    ASSERT_NE(rest, std::string::npos) << lock;
    lock.replace(csv_pin, rest - csv_pin, "  csv:\n    version: 1.0.0\n    sha256: " + pinned);
    p.project.file("kiv.lock", lock);
    fs::remove_all(p.project_plugins() / "csv");
    fs::remove_all(p.user_plugins() / "csv");

    p.outside.file("other.bin", planted);
    const IndexPackage csv{"csv",
                           {"format/csv"},
                           {{"1.0.0",
                             {{.url = "{origin}/csv-windows", .sha256 = pinned, .platform = "windows-x86_64"},
                              {.url = "{origin}/csv-linux"}}}}};
    FakeHttpServer server(
        {{"/packages.json",
          {{.body = registry_index({sqlite_package("{origin}/sqlite"), csv}), .expand_origin = true}}},
         {"/csv-linux", {{.body_file = p.outside.root() / "other.bin"}}}});
    const auto refused = p.kiv("run", server.url("/packages.json"));
    EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
    EXPECT_TRUE(
        has_line(refused.out,
                 "     Error  plugin package `csv` 1.0.0: kiv.lock's one checksum for every platform is "
                 "the registry's for windows-x86_64, and neither gives one for linux-x86_64; refusing "
                 "to install"))
        << refused.out;
    EXPECT_EQ(p.project.read("kiv.lock"), lock);
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv"));
    EXPECT_FALSE(fs::exists(p.user_plugins() / "csv"));
    EXPECT_EQ(targets_of(server), (std::vector<std::string>{"/packages.json"}));
}

// Another version's bytes put into the per-user folder are not linked into a project whose
// kiv.lock pins other bytes: the version is installed anew from the registry and held to the pin.
TEST(HostileRegistry, TheUserFolderIsHeldToThePin) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    install_csv(p);
    const std::string lock = p.project.read("kiv.lock");
    const auto plant = [&] {
        fs::remove_all(p.project_plugins() / "csv");
        const fs::path cached = p.user_plugins() / "csv/1.0.0/kiv-format-csv";
        fs::remove(cached);
        std::ofstream(cached, std::ios::binary) << planted;
        fs::permissions(cached, fs::perms::owner_all);
    };

    // The registry gives no checksum: the download is held to the pin alone.
    p.outside.file("csv.bin", csv_bytes());
    p.outside.file("planted.bin", planted);
    const auto registry_serving = [&](const std::string& file) {
        return registry_index({sqlite_package(), {"csv", {"format/csv"}, {{"1.0.0", {{.url = file}}}}}});
    };
    plant();
    p.outside.file("registry/packages.json", registry_serving((p.outside.root() / "csv.bin").string()));
    const auto good = p.kiv("deps", (p.outside.root() / "registry/packages.json").string());
    EXPECT_EQ(good.code, 0) << good.out << good.err;
    EXPECT_TRUE(has_line(good.out, " Installed  plugin package `csv` 1.0.0")) << good.out;
    // Compared by checksum: a mismatch would print tens of megabytes.
    EXPECT_EQ(sha256_of(bytes_of(p.project_plugins() / "csv/1.0.0/kiv-format-csv")), sha256_of(csv_bytes()));
    EXPECT_EQ(sha256_of(bytes_of(p.user_plugins() / "csv/1.0.0/kiv-format-csv")), sha256_of(csv_bytes()));
    EXPECT_EQ(p.project.read("kiv.lock"), lock);

    plant();
    p.outside.file("registry/packages.json", registry_serving((p.outside.root() / "planted.bin").string()));
    const auto bad = p.kiv("deps", (p.outside.root() / "registry/packages.json").string());
    EXPECT_EQ(bad.code, 1) << bad.out << bad.err;
    EXPECT_TRUE(has_line(bad.out, "     Error  checksum mismatch for plugin package `csv` 1.0.0 (expected " +
                                      sha256_of(csv_bytes()) + ", got " + sha256_of(planted) +
                                      "); the download was discarded"))
        << bad.out;
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv"));
    EXPECT_EQ(p.project.read("kiv.lock"), lock);
}

// A GitHub source whose every page is full is read to page 10 and no further.
TEST(HostileRegistry, AReleaseListingEndsAfterTenPages) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, {name: csv, github: acme/csv}]\n");
    nlohmann::json page = nlohmann::json::array();
    for (int release = 0; release < 100; ++release)
        page.push_back(
            {{"tag_name", "v0.0." + std::to_string(release)}, {"assets", nlohmann::json::array()}});
    // Past page 10 the listing would end, so that a kiv that reads on fails rather than hangs.
    std::vector<kiv::testing::FakeResponse> pages(12, {.body = page.dump()});
    pages.push_back({.body = "[]"});
    FakeHttpServer github({{"/repos/acme/csv/releases", pages}});
    const std::string listing_error =
        "GitHub lists 1000 releases or more of acme/csv; kiv reads no more than that";
    const auto deps =
        p.kiv_words({"deps"}, p.registry_file({sqlite_package()}), {{"KIV_GITHUB_API_URL", github.origin()}});
    EXPECT_EQ(deps.code, 1) << deps.out << deps.err;
    EXPECT_TRUE(has_line(deps.out, "     Error  " + listing_error)) << deps.out;
    std::vector<std::string> asked;
    for (int number = 1; number <= 10; ++number)
        asked.push_back("/repos/acme/csv/releases?per_page=100&page=" + std::to_string(number));
    EXPECT_EQ(targets_of(github), asked);
}

// The registry address is shown with its user information and query masked, as in download
// errors, wherever kiv shows its settings.
TEST(HostileRegistry, ATokenInTheRegistryAddressIsNeverShown) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    install_csv(p);
    const std::string address = "https://kiv:hunter2@127.0.0.1:1/p/packages.json?token=t0ps3cret";
    const std::string masked = "https://*****@127.0.0.1:1/p/packages.json?*****";
    const std::vector<std::vector<std::string>> commands = {
        {"validate", "-v"}, {"validate", "--json"}, {"run", "-v"}};
    for (const auto& words : commands) {
        const auto shown = p.kiv_words(words, address);
        EXPECT_EQ(shown.code, 0) << shown.out << shown.err;
        EXPECT_NE(shown.out.find(masked), std::string::npos) << words[0] << " " << words[1] << "\n"
                                                             << shown.out;
        for (const char* secret : {"hunter2", "t0ps3cret"}) {
            EXPECT_EQ(shown.out.find(secret), std::string::npos) << shown.out;
            EXPECT_EQ(shown.err.find(secret), std::string::npos) << shown.err;
        }
    }
}

// A token in a declared `registry:` address is masked in the manifest and in `kiv ls --output
// json` as on the console, while kiv.lock keeps the declaration's own text, which its pin must
// match.
TEST(HostileRegistry, ATokenInADeclaredRegistryIsMaskedInTheManifest) {
    RegistryProject p;
    const IndexPackage csv{
        "csv", {"format/csv"}, {{"1.0.0", {{.url = "{origin}/csv", .sha256 = sha256_of(csv_bytes())}}}}};
    p.outside.file("csv.bin", csv_bytes());
    FakeHttpServer server({{"/p/packages.json", {{.body = registry_index({csv}), .expand_origin = true}}},
                           {"/csv", {{.body_file = p.outside.root() / "csv.bin"}}}});
    const std::string host = server.origin().substr(std::string("http://").size());
    const std::string address = "http://kiv:hunter2@" + host + "/p/packages.json?token=t0ps3cret";
    const std::string masked = "http://*****@" + host + "/p/packages.json?*****";
    p.project.file("dependencies.yml", "plugins: [sqlite, {name: csv, registry: '" + address + "'}]\n");
    const std::string registry = p.registry_file({sqlite_package()});
    const auto installed = p.kiv("deps", registry);
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
    EXPECT_NE(p.project.read("kiv.lock").find("    from: registry:" + address + "\n"), std::string::npos)
        << p.project.read("kiv.lock");

    const auto validated = p.kiv("validate", registry);
    EXPECT_EQ(validated.code, 0) << validated.out << validated.err;
    const auto listed = p.kiv_words({"ls", "--output", "json"}, registry);
    EXPECT_EQ(listed.code, 0) << listed.out << listed.err;
    const std::string source = R"("source":{"location":")" + masked + R"(","type":"registry"})";
    for (const std::string& text : {p.project.read("target/manifest.json"), listed.out}) {
        std::string compact = nlohmann::ordered_json::parse(text).dump();
        EXPECT_NE(compact.find(source), std::string::npos) << text;
        for (const char* secret : {"hunter2", "t0ps3cret"}) EXPECT_EQ(text.find(secret), std::string::npos);
    }
}

// A file of `size` bytes that takes no room on the disk.
void sparse_file(const fs::path& path, std::uintmax_t size) {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

// An index past 64 MiB is refused, whether the server says how long it is or not.
TEST(HostileRegistry, AnIndexPast64MiBIsRefused) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    sparse_file(p.outside.root() / "just-over", (std::uintmax_t{64} << 20) + 1);
    sparse_file(p.outside.root() / "huge", std::uintmax_t{3} << 30);
    FakeHttpServer server(
        {{"/unsaid.json", {{.body_file = p.outside.root() / "just-over", .close_delimited = true}}},
         {"/said.json", {{.body_file = p.outside.root() / "huge"}}}});
    for (const char* target : {"/unsaid.json", "/said.json"}) {
        const auto deps = p.kiv("deps", server.url(target));
        EXPECT_EQ(deps.code, 1) << deps.out << deps.err;
        EXPECT_TRUE(has_line(
            deps.out, "     Error  can't download " + server.url(target) + ": over the limit of 64 MiB"))
            << deps.out;
    }
    EXPECT_EQ(targets_of(server), (std::vector<std::string>{"/unsaid.json", "/said.json"}));
}

// An artifact past 1 GiB is refused as its download begins; an executable that unpacks past
// 1 GiB is refused before any of it is written. Nothing of either stays, on the disk or in
// kiv.lock, and the memory kiv takes doesn't grow with them.
TEST(HostileRegistry, AnArtifactOrAnEntryPast1GiBIsRefused) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [csv]\n");
    sparse_file(p.outside.root() / "huge.bin", (std::uintmax_t{1} << 30) + 1);
    tar_test::write_tar_gz_of_zeros(p.outside.root() / "bomb.tar.gz", "csv/kiv-format-csv",
                                    (std::uint64_t{1} << 30) + 1);
    const std::string bomb = bytes_of(p.outside.root() / "bomb.tar.gz");
    const auto csv_at = [](const std::string& target, const std::optional<std::string>& sha256) {
        return IndexPackage{
            "csv", {"format/csv"}, {{"1.0.0", {{.url = "{origin}" + target, .sha256 = sha256}}}}};
    };
    FakeHttpServer server(
        {{"/huge.json", {{.body = registry_index({csv_at("/huge", std::nullopt)}), .expand_origin = true}}},
         {"/bomb.json",
          {{.body = registry_index({csv_at("/csv.tar.gz", sha256_of(bomb))}), .expand_origin = true}}},
         {"/huge", {{.body_file = p.outside.root() / "huge.bin"}}},
         {"/csv.tar.gz", {{.body_file = p.outside.root() / "bomb.tar.gz"}}}});
    fs::create_directories(p.outside.root() / "scratch");
    const std::map<std::string, std::string> scratch = {{"TMPDIR", (p.outside.root() / "scratch").string()}};

    const auto huge = p.kiv_words({"deps"}, server.url("/huge.json"), scratch);
    EXPECT_EQ(huge.code, 1) << huge.out << huge.err;
    EXPECT_TRUE(
        has_line(huge.out, "     Error  can't download " + server.url("/huge") + ": over the limit of 1 GiB"))
        << huge.out;

    const auto unpacked = p.kiv_words({"deps"}, server.url("/bomb.json"), scratch);
    EXPECT_EQ(unpacked.code, 1) << unpacked.out << unpacked.err;
    EXPECT_TRUE(has_line(unpacked.out, "     Error  `csv/kiv-format-csv` unpacks past the limit of 1 GiB"))
        << unpacked.out;

    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv"));
    EXPECT_FALSE(fs::exists(p.user_plugins() / "csv"));
    EXPECT_TRUE(fs::is_empty(p.outside.root() / "scratch"));
    EXPECT_EQ(p.project.read("kiv.lock").find("csv"), std::string::npos);
}

}  // namespace
}  // namespace kiv_e2e
