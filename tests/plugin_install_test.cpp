// Declared plugin packages installed by the plugin step of `run` and `validate` from a registry
// read from a file or over HTTP: what is printed and pinned, what a second run leaves alone, a
// stale pin, a failed checksum, a download killed half-way, one that trickles, and the registry's
// hints.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/tar/tests/tar_writer.h"
#include "tests/kiv_process.h"
#include "tests/registry_project.h"
#include "tests/sample_folder.h"
#include "tests/support/fake_http.h"
#include "tests/support/plugin_registry.h"

namespace {

namespace fs = std::filesystem;

using kiv::testing::FakeHttpServer;
using kiv::testing::IndexPackage;
using kiv::testing::registry_index;
using kiv::testing::sha256_of;
using kiv_e2e::bytes_of;
using kiv_e2e::has_line;
using kiv_e2e::RegistryProject;
using kiv_e2e::SampleFolder;
using kiv_e2e::upper;

using kiv_e2e::csv_bytes;
using kiv_e2e::sqlite_bytes;

TEST(PluginInstall, RunInstallsFromARegistryFileAndASecondRunChangesNothing) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite, {name: csv, version: '>=1.0.0-beta1'}]\n");
    const IndexPackage sqlite{
        "sqlite",
        {"source/sqlite"},
        {{"1.0.0", {{.url = KIV_SQLITE_PLUGIN, .sha256 = upper(sha256_of(sqlite_bytes()))}}}}};
    const auto csv_with = [](const std::string& checksum) {
        return IndexPackage{"csv",
                            {"format/csv"},
                            {{"1.0.0-beta10", {{.url = KIV_CSV_PLUGIN, .sha256 = checksum}}},
                             {"1.0.0-beta2", {{.url = KIV_CSV_PLUGIN, .sha256 = sha256_of(csv_bytes())}}}}};
    };

    // A checksum that doesn't match stops the package before anything of it reaches the disk.
    const std::string wrong(64, 'e');
    const auto refused = p.kiv("run", p.registry_file({sqlite, csv_with(wrong)}));
    EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
    EXPECT_TRUE(has_line(refused.out,
                         "     Error  checksum mismatch for plugin package `csv` 1.0.0-beta10 (expected " +
                             wrong + ", got " + sha256_of(csv_bytes()) + "); the download was discarded"))
        << refused.out;
    EXPECT_FALSE(fs::exists(p.project_plugins() / "csv"));
    EXPECT_FALSE(fs::exists(p.user_plugins() / "csv"));
    EXPECT_NE(p.project.read("kiv.lock").find("sqlite:"), std::string::npos);

    const auto run = p.kiv("run", p.registry_file({sqlite, csv_with(sha256_of(csv_bytes()))}));
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Digit runs order pre-releases: beta10 is the newest.
    EXPECT_TRUE(has_line(run.out, " Installed  plugin package `csv` 1.0.0-beta10")) << run.out;
    EXPECT_EQ(run.out.find("plugin package `sqlite`"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::equivalent(p.project_plugins() / "csv/1.0.0-beta10/kiv-format-csv",
                               p.user_plugins() / "csv/1.0.0-beta10/kiv-format-csv"));
    const std::string lock = p.project.read("kiv.lock");
    EXPECT_NE(lock.find("  csv:\n    version: 1.0.0-beta10\n"), std::string::npos) << lock;

    // Everything installed and pinned: the registry isn't read at all.
    const auto again = p.kiv("run", "/nonexistent/registry.json");
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(again.out.find("Installed"), std::string::npos) << again.out;
    EXPECT_EQ(p.project.read("kiv.lock"), lock);
}

TEST(PluginInstall, OverHttpAStalePinIsReplacedAndNothingIsAskedOnceAllIsPinned) {
    RegistryProject p;
    p.outside.file("sqlite.bin", sqlite_bytes());
    p.outside.file("csv.bin", csv_bytes());
    const std::vector<IndexPackage> packages = {
        {"sqlite",
         {"source/sqlite"},
         {{"1.0.0", {{.url = "{origin}/sqlite", .sha256 = sha256_of(sqlite_bytes())}}}}},
        {"csv", {"format/csv"}, {{"1.0.0", {{.url = "{origin}/csv", .sha256 = sha256_of(csv_bytes())}}}}}};
    const IndexPackage newer_csv{
        "csv", {"format/csv"}, {{"1.1.0", {{.url = "{origin}/csv", .sha256 = sha256_of(csv_bytes())}}}}};
    FakeHttpServer server({{"/packages.json", {{.body = registry_index(packages), .expand_origin = true}}},
                           {"/other.json", {{.body = registry_index({newer_csv}), .expand_origin = true}}},
                           {"/sqlite", {{.body_file = p.outside.root() / "sqlite.bin"}}},
                           {"/csv", {{.body_file = p.outside.root() / "csv.bin"}}}});
    const auto targets = [&] {
        std::vector<std::string> asked;
        for (const auto& request : server.requests()) asked.push_back(request.target);
        return asked;
    };
    const auto first = p.kiv("run", server.url("/packages.json"));
    EXPECT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_EQ(targets(), (std::vector<std::string>{"/packages.json", "/csv", "/sqlite"}));
    EXPECT_TRUE(has_line(first.out, " Installed  plugin package `sqlite` 1.0.0")) << first.out;

    EXPECT_EQ(p.kiv("run", server.url("/packages.json")).code, 0);
    EXPECT_EQ(targets().size(), 3u);

    // Declared from another registry, the package's pin is stale: it is installed from there.
    p.project.file("dependencies.yml",
                   "plugins: [sqlite, {name: csv, registry: '" + server.url("/other.json") + "'}]\n");
    const auto moved = p.kiv("run", server.url("/packages.json"));
    EXPECT_EQ(moved.code, 0) << moved.out << moved.err;
    EXPECT_TRUE(has_line(moved.out, " Installed  plugin package `csv` 1.1.0")) << moved.out;
    EXPECT_EQ(targets(),
              (std::vector<std::string>{"/packages.json", "/csv", "/sqlite", "/other.json", "/csv"}));
    EXPECT_NE(p.project.read("kiv.lock").find("    from: registry:" + server.url("/other.json") + "\n"),
              std::string::npos)
        << p.project.read("kiv.lock");
}

TEST(PluginInstall, ValidateWithoutAutoInstallWarnsAndAsksNothing) {
    RegistryProject p;
    FakeHttpServer server({{"/packages.json", {{.body = registry_index({})}}}});
    p.project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    const auto validate = p.kiv("validate", server.url("/packages.json"), {"--no-auto-install"});
    EXPECT_EQ(validate.code, 0) << validate.out << validate.err;
    for (const char* name : {"csv", "sqlite"})
        EXPECT_TRUE(
            has_line(validate.out, std::string("warning[plugin-not-installed]: the plugin package `") + name +
                                       "` (*) isn't installed and auto-install is off; run `kiv deps`"))
            << validate.out;
    EXPECT_TRUE(server.requests().empty());
}

// A download that stalls and is killed leaves the version that was installed, and its pin, as
// they were: nothing is written before the whole download has passed its check. (An archive is
// downloaded again whenever its version is looked up afresh.)
TEST(PluginInstall, AKilledDownloadLeavesTheInstalledVersionAndItsPin) {
    RegistryProject p;
    p.outside.file("csv.tar.gz", tar_test::write_tar_gz({{"csv/kiv-format-csv", csv_bytes()}}));
    const std::string archive = p.outside.read("csv.tar.gz");
    const std::string index =
        registry_index({{"csv",
                         {"format/csv"},
                         {{"1.0.0", {{.url = "{origin}/csv.tar.gz", .sha256 = sha256_of(archive)}}}}}});
    const auto declare_from = [&](const FakeHttpServer& server) {
        p.project.file("dependencies.yml",
                       "plugins: [sqlite, {name: csv, registry: '" + server.url("/packages.json") + "'}]\n");
    };
    FakeHttpServer server({{"/packages.json", {{.body = index, .expand_origin = true}}},
                           {"/csv.tar.gz", {{.body_file = p.outside.root() / "csv.tar.gz"}}}});
    fs::create_directories(p.project_plugins());
    fs::create_symlink(KIV_SQLITE_PLUGIN, p.project_plugins() / "kiv-source-sqlite");
    declare_from(server);
    const auto installed = p.kiv("run", "/nonexistent/registry.json");
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
    const std::string lock = p.project.read("kiv.lock");
    const std::string manifest = p.project.read("kiv_deps/plugins/csv/1.0.0/plugin.json");

    // The same version from a server that stalls half-way through the archive.
    FakeHttpServer stalling(
        {{"/packages.json", {{.body = index, .expand_origin = true}}},
         {"/csv.tar.gz",
          {{.body_file = p.outside.root() / "csv.tar.gz", .stall_after = archive.size() / 2}}}});
    declare_from(stalling);
    kiv_e2e::KivProcess kiv({"run", "--project-dir", p.project.path()},
                            p.options("/nonexistent/registry.json"));
    EXPECT_TRUE(kiv.wait_until([&](const kiv_e2e::Result&) { return stalling.requests().size() == 2; }));
    kiv.signal(SIGKILL);
    kiv.finish();

    EXPECT_EQ(p.project.read("kiv.lock"), lock);
    EXPECT_EQ(p.project.read("kiv_deps/plugins/csv/1.0.0/kiv-format-csv"), csv_bytes());
    EXPECT_EQ(p.project.read("kiv_deps/plugins/csv/1.0.0/plugin.json"), manifest);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(p.project_plugins() / "csv/1.0.0"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"kiv-format-csv", "plugin.json"}));
}

// What kiv unpacked from an archive into the per-user folder serves every project whose kiv.lock
// pins that archive: a second checkout of the project gets it linked without a download, also
// with the registry gone, while an executable changed since is installed anew from the registry.
TEST(PluginInstall, AVersionUnpackedFromAnArchiveServesEveryCheckoutFromTheUserFolder) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [csv]\n");
    const std::string program = "#!/bin/sh\necho csv\n";
    p.outside.file("csv.tgz", tar_test::write_tar_gz({{"csv-1.0.0/kiv-format-csv", program}}));
    const std::string archive = p.outside.read("csv.tgz");
    const auto serve = [&] {
        const IndexPackage csv{
            "csv", {"format/csv"}, {{"1.0.0", {{.url = "{origin}/csv.tgz", .sha256 = sha256_of(archive)}}}}};
        return std::make_unique<FakeHttpServer>(kiv::testing::FakeRoutes{
            {"/packages.json", {{.body = registry_index({csv}), .expand_origin = true}}},
            {"/csv.tgz", {{.body_file = p.outside.root() / "csv.tgz"}}}});
    };
    auto server = serve();
    const std::string registry = server->url("/packages.json");
    const auto installed = p.kiv("deps", registry);
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
    ASSERT_EQ(server->requests().size(), 2u);
    const fs::path cached = p.user_plugins() / "csv/1.0.0/kiv-format-csv";
    ASSERT_EQ(p.outside.read("home/.kiv/plugins/csv/1.0.0/kiv-format-csv"), program);

    SampleFolder checkout;
    kiv_e2e::write_sales_project(checkout);
    fs::remove_all(checkout.root() / "kiv_deps");
    for (const char* file : {"dependencies.yml", "kiv.lock"}) checkout.file(file, p.project.read(file));
    const std::string lock = checkout.read("kiv.lock");
    const fs::path linked = checkout.root() / "kiv_deps/plugins/csv/1.0.0/kiv-format-csv";
    const auto deps = [&](const std::string& from) {
        return kiv_e2e::run_kiv({"deps", "--project-dir", checkout.path()}, p.options(from));
    };
    const auto expect_linked = [&](const kiv_e2e::Result& synced) {
        EXPECT_EQ(synced.code, 0) << synced.out << synced.err;
        EXPECT_EQ(synced.out.find("Installed"), std::string::npos) << synced.out;
        EXPECT_TRUE(fs::exists(linked) && fs::equivalent(linked, cached));
        EXPECT_EQ(checkout.read("kiv.lock"), lock);
    };
    expect_linked(deps(registry));
    EXPECT_EQ(server->requests().size(), 2u);

    // Offline: the registry's server has stopped.
    server.reset();
    fs::remove_all(checkout.root() / "kiv_deps");
    expect_linked(deps(registry));

    // Other bytes in the cached executable's place: not linked, and without the registry not
    // installed at all; from the registry the archive is downloaded and checked again.
    fs::remove(cached);
    p.outside.file("home/.kiv/plugins/csv/1.0.0/kiv-format-csv", "#!/bin/sh\necho planted\n");
    fs::remove_all(checkout.root() / "kiv_deps");
    const auto offline = deps(registry);
    EXPECT_EQ(offline.code, 1) << offline.out << offline.err;
    EXPECT_FALSE(fs::exists(linked));
    server = serve();
    const auto again = deps(server->url("/packages.json"));
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_TRUE(has_line(again.out, " Installed  plugin package `csv` 1.0.0")) << again.out;
    EXPECT_EQ(checkout.read("kiv_deps/plugins/csv/1.0.0/kiv-format-csv"), program);
    EXPECT_EQ(p.outside.read("home/.kiv/plugins/csv/1.0.0/kiv-format-csv"), program);
    EXPECT_EQ(server->requests().size(), 2u);
}

// What kiv printed and its exit code, once it has ended within `limit` (a guard far above what the
// command takes); none when it hasn't, and the process is killed with `kiv`.
std::optional<kiv_e2e::Result> ended_within(kiv_e2e::KivProcess& kiv, std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    kiv.wait_until([](const kiv_e2e::Result&) { return false; }, limit);
    if (std::chrono::steady_clock::now() - start >= limit) return std::nullopt;
    return kiv.finish();
}

// A project that declares csv from a registry whose archive comes a byte every half second: the
// download never falls silent, yet would never end.
struct TricklingRegistry {
    TricklingRegistry() {
        p.project.file("dependencies.yml",
                       "plugins: [{name: csv, registry: '" + server.url("/packages.json") + "'}]\n");
    }

    // `kiv <words> --project-dir <project>` in the background.
    kiv_e2e::KivProcess kiv(std::vector<std::string> words,
                            const std::map<std::string, std::string>& env = {}) const {
        words.insert(words.end(), {"--project-dir", p.project.path()});
        return kiv_e2e::KivProcess(words, p.options("/nonexistent/registry.json", env));
    }

    // The archive of the built csv plugin, beside the project.
    static fs::path written_archive(const RegistryProject& p) {
        p.outside.file("csv.tar.gz", tar_test::write_tar_gz({{"csv/kiv-format-csv", csv_bytes()}}));
        return p.outside.root() / "csv.tar.gz";
    }

    RegistryProject p;
    fs::path archive = written_archive(p);
    FakeHttpServer server{
        {{"/packages.json",
          {{.body = registry_index(
                {{"csv",
                  {"format/csv"},
                  {{"1.0.0", {{.url = "{origin}/csv.tar.gz", .sha256 = sha256_of(bytes_of(archive))}}}}}}),
            .expand_origin = true}}},
         {"/csv.tar.gz", {{.body_file = archive, .trickle = 0.5}}}}};
    // Far above what each command takes: the bound of a command that would otherwise trickle on.
    std::chrono::seconds limit{60};
};

// The download is given up once it has stayed under the floor for the HTTP time-out.
TEST(PluginInstall, ADownloadThatTricklesIsGivenUp) {
    const TricklingRegistry r;
    auto deps = r.kiv({"deps"}, {{"KIV_HTTP_TIMEOUT", "1"}});
    const auto given_up = ended_within(deps, r.limit);
    ASSERT_TRUE(given_up) << "kiv deps still downloading after " << r.limit.count() << "s";
    EXPECT_EQ(given_up->code, 1) << given_up->out << given_up->err;
    EXPECT_TRUE(
        has_line(given_up->out,
                 "     Error  can't download " + r.server.url("/csv.tar.gz") +
                     ": slower than 1 KiB/s for 1s from 127.0.0.1 (after 3 tries). If the network is "
                     "slow, raise the timeout with KIV_HTTP_TIMEOUT or `flags: http_timeout:` in "
                     "kiv_project.yml (seconds, default 60); to run without downloading, install "
                     "plugins ahead of time with `kiv deps` or point KIV_PLUGINS_DIR at installed ones"))
        << given_up->out;
}

// The run's time-out counts the installation and stops the download, which the HTTP time-out of
// 60 s would let trickle on for a minute.
TEST(PluginInstall, TheRunsTimeoutStopsADownload) {
    const TricklingRegistry r;
    auto run = r.kiv({"run", "--timeout", "2"});
    const auto stopped = ended_within(run, r.limit);
    ASSERT_TRUE(stopped) << "kiv run still downloading after " << r.limit.count() << "s";
    EXPECT_EQ(stopped->code, 124) << stopped->out << stopped->err;
    EXPECT_TRUE(has_line(stopped->err, "Timed out after 2s: stopping the running plugins")) << stopped->err;
    EXPECT_TRUE(
        has_line(stopped->out, "     Error  can't download " + r.server.url("/csv.tar.gz") + ": stopped"))
        << stopped->out;
    EXPECT_TRUE(has_line(stopped->out, "     Error  the run was cancelled before it started"))
        << stopped->out;
    EXPECT_FALSE(fs::exists(r.p.project_plugins() / "csv"));
}

// The finding about a plugin that no declared package provides, with the registry's advice in
// each of its forms.
TEST(PluginInstall, TheRegistrysHintsForAPluginNoDeclaredPackageProvides) {
    RegistryProject p;
    p.project.file("dependencies.yml", "plugins: [sqlite]\n");
    fs::create_directories(p.project_plugins());
    fs::create_symlink(KIV_SQLITE_PLUGIN, p.project_plugins() / "kiv-source-sqlite");
    const std::string finding =
        "error[undeclared-plugin]: reports/sales/sales.yml: format `csv` is used by report `sales` (csv is "
        "the "
        "built-in default output), but no plugin package the project declares provides it \u2014 ";
    struct Case {
        std::vector<IndexPackage> packages;
        std::string hint;
    };
    const Case cases[] = {
        {{{"csv", {"format/csv"}, {}}},
         "add `csv` under `plugins:` in dependencies.yml, then run `kiv deps`"},
        {{{"office", {"format/csv", "format/xlsx"}, {}}},
         "the `csv` format is in the `office` package: add `office` under `plugins:` in dependencies.yml, "
         "then "
         "run `kiv deps`"},
        {{{"office", {"format/csv"}, {}}, {"text", {"source/csv", "format/csv"}, {}}},
         "add one of the packages that provide it under `plugins:` in dependencies.yml (`office`, `text`), "
         "then "
         "run `kiv deps`"},
        {{{"files", {"destination/csv"}, {}}, {"text", {"source/csv", "destination/csv"}, {}}},
         "`csv` in KIV's plugin registry is a destination and source and destination plugin, not a format"},
        {{{"sheets", {"format/xlsx"}, {}}},
         "KIV's plugin registry has no format plugin called `csv`; check the spelling"},
    };
    for (const Case& c : cases) {
        const auto validate = p.kiv("validate", p.registry_file(c.packages));
        EXPECT_EQ(validate.code, 1) << validate.out << validate.err;
        EXPECT_TRUE(has_line(validate.out, finding + c.hint)) << validate.out;
    }
    // Without the index the finding keeps its own advice.
    const auto unread = p.kiv("validate", "/nonexistent/registry.json");
    EXPECT_TRUE(has_line(
        unread.out, finding + "add the package with the `csv` format under `plugins:` in dependencies.yml, "
                              "then run `kiv deps`"))
        << unread.out;
}

// An install killed before it renamed the executable into place leaves its `.download-<pid>`, one
// killed before it renamed plugin.json leaves that file's temporary file; the next install into
// the version folder removes them. strace kills kiv as it enters the first rename of an install,
// or the second.
TEST(PluginInstall, TheNextInstallRemovesWhatAKilledOneLeft) {
    if (!kiv_e2e::strace_can_trace()) GTEST_SKIP() << "strace can't trace processes here";
    struct Case {
        int rename;
        const char* left;  // the start of the temporary file's name
    };
    for (const Case& c : {Case{1, ".download-"}, Case{2, ".plugin.json."}}) {
        SCOPED_TRACE(c.left);
        RegistryProject p;
        const std::string registry =
            p.registry_file({{"csv",
                              {"format/csv"},
                              {{"1.0.0", {{.url = KIV_CSV_PLUGIN, .sha256 = sha256_of(csv_bytes())}}}}}});
        const fs::path version = p.user_plugins() / "csv/1.0.0";
        // LeakSanitizer can't run in a traced process.
        kiv_e2e::Options traced = p.options(registry, {{"ASAN_OPTIONS", "detect_leaks=0"}});
        traced.program = kiv_e2e::strace_program;
        const auto killed = kiv_e2e::run_kiv(
            kiv_e2e::killed_at_call("rename,renameat,renameat2", c.rename, std::nullopt, KIV_EXECUTABLE,
                                    {"plugin", "install", "csv", "--project-dir", p.project.path()}),
            traced);
        EXPECT_NE(killed.code, 0) << killed.out << killed.err;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(version))
            if (entry.path().filename().string().starts_with("."))
                left.push_back(entry.path().filename().string());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with(c.left)) << left[0];

        const auto installed = p.kiv_words({"plugin", "install", "csv"}, registry);
        EXPECT_EQ(installed.code, 0) << installed.out << installed.err;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(version))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"kiv-format-csv", "plugin.json"}));
    }
}

}  // namespace
