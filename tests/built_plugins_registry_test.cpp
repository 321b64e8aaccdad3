// The road of a new user, on the plugins of this build packed by scripts/registry: `kiv init` on a
// terminal against the index file, `kiv run` in the starter project it wrote, and `kiv plugin
// install` in another project against the same registry served over https. The home folder is
// the test's own and nothing is linked by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/os/run_collecting.h"
#include "lib/term/tests/pseudo_terminal.h"
#include "tests/kiv_process.h"
#include "tests/registry_project.h"
#include "tests/sample_folder.h"
#include "tests/support/fake_http.h"
#include "tests/support/plugin_registry.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kiv_e2e::has_line;
using kiv_e2e::SampleFolder;

// scripts/registry on this build; what it prints, which is the index's path.
std::string pack_registry(const fs::path& out, const std::vector<std::string>& more = {}) {
    os::SpawnOptions options;
    options.program = KIV_SOURCE_DIR "/scripts/registry";
    options.args = {KIV_BINARY_DIR, out.string()};
    options.args.insert(options.args.end(), more.begin(), more.end());
    auto ran = os::run_collecting(options);
    EXPECT_TRUE(ran && ran->status.code == 0) << (ran ? ran->out + ran->err : ran.error().message);
    return ran ? ran->out : "";
}

Json read_json(const fs::path& file) { return Json::parse(kiv_e2e::bytes_of(file)); }

// The package of that name in the index, or null.
Json package_of(const Json& index, const std::string& name) {
    for (const Json& package : index["plugins"])
        if (package["name"] == name) return package;
    return nullptr;
}

TEST(BuiltPluginsRegistry, InitRunAndPluginInstallNeedNothingLinkedByHand) {
    SampleFolder root;
    const fs::path out = root.root() / "registry";
    ASSERT_EQ(pack_registry(out), (out / "packages.json").string() + "\n");

    // The user's plugins alone, each at the version and protocol it reports, its archive's checksum
    // given; the test plugins of the build stay out.
    const Json index = read_json(out / "packages.json");
    ASSERT_EQ(index["plugins"].size(), 2u) << index.dump(2);
    std::vector<std::string> archives;
    for (const auto& [name, provides] :
         {std::pair{"sqlite", "source/sqlite"}, std::pair{"csv", "format/csv"}}) {
        const Json package = package_of(index, name);
        ASSERT_TRUE(package.is_object()) << name;
        EXPECT_EQ(package["provides"], Json::array({provides}));
        const Json& version = package["versions"][0];
        EXPECT_EQ(version["version"], KIV_VERSION);
        EXPECT_EQ(version["protocol"], 1);
        const Json& artifact = version["artifacts"]["linux-x86_64"];
        const fs::path archive = artifact["url"].get<std::string>();
        EXPECT_EQ(archive.parent_path(), out);
        EXPECT_EQ(artifact["sha256"], kiv::testing::sha256_of(kiv_e2e::bytes_of(archive)));
        archives.push_back(archive.filename().string());
    }
    const std::string csv_version = package_of(index, "csv")["versions"][0]["version"];

    const std::map<std::string, std::string> env = {{"HOME", root.path() + "/home"},
                                                    {"KIV_REGISTRY_URL", (out / "packages.json").string()},
                                                    {"KIV_RUN_DATE", "2026-12-15"}};
    const std::vector<std::string> unset = {"KIV_PLUGINS_DIR", "KIV_PROFILES_DIR", "KIV_TARGET",
                                            "KIV_TARGET_PATH", "KIV_HTTP_TIMEOUT"};
    // An empty file is an empty SQLite database, which is all the starter report needs.
    root.file("shop.db", "");

    term::testing::PseudoTerminal terminal;
    kiv_e2e::Options on_terminal{.env = env, .unset = unset, .working_folder = root.path()};
    on_terminal.stdin_fd = on_terminal.stderr_fd = terminal.terminal();
    kiv_e2e::KivProcess init({"init"}, on_terminal);
    const std::string listed = terminal.read_until_contains("Source (number or name): ");
    EXPECT_NE(listed.find("  1) sqlite "), std::string::npos) << listed;
    terminal.type("sqlite\n");
    terminal.read_until_contains("[warehouse]: ");
    terminal.type("\n");
    terminal.read_until_contains("[dev]: ");
    terminal.type("\n");
    EXPECT_TRUE(
        terminal.read_until_contains("    > ").ends_with("  path (required)\n"
                                                         "    the SQLite database file\n"
                                                         "    A relative path is taken from " +
                                                         root.path() + " and saved in full\n    > "));
    // Typed from the folder `init` runs in, which the starter project's folder is not.
    terminal.type("shop.db\n");
    // The path is the one question about the connection.
    EXPECT_EQ(terminal.read_until_contains("[y]: "), "\nCreate a starter project now? (y/n) [y]: ");
    terminal.type("\n");
    terminal.read_until_contains("[my_reports]: ");
    terminal.type("\n");
    // A question more would end the dialogue rather than wait for an answer.
    terminal.type_end_of_input();
    const auto& initialised = init.finish();
    ASSERT_EQ(initialised.code, 0) << initialised.out;
    EXPECT_TRUE(has_line(initialised.out, "   Created  my_reports (8 files)")) << initialised.out;

    EXPECT_NE(kiv_e2e::bytes_of(root.root() / "home/.kiv/profiles.yml")
                  .find("path: " + (root.root() / "shop.db").string() + "\n"),
              std::string::npos);
    const fs::path starter = root.root() / "my_reports";
    const auto ran =
        kiv_e2e::run_kiv({"run"}, {.env = env, .unset = unset, .working_folder = starter.string()});
    ASSERT_EQ(ran.code, 0) << ran.out << ran.err;
    const fs::path run_folder = starter / "target/run/hello/default";
    std::string run_id = kiv_e2e::bytes_of(run_folder / "current");
    if (run_id.ends_with('\n')) run_id.pop_back();
    EXPECT_EQ(kiv_e2e::bytes_of(run_folder / "runs" / run_id / "hello.csv"),
              "report,run_date,message\r\nhello,2026-12-15,Hello from KIV\r\n");

    // The same plugins packed again for a web server, which serves the folder over https.
    const fs::path served = root.root() / "served";
    kiv::testing::FakeRoutes routes = {{"/packages.json", {{.body_file = served / "packages.json"}}}};
    for (const std::string& archive : archives) routes["/" + archive] = {{.body_file = served / archive}};
    kiv::testing::FakeHttpServer server(routes, kiv::testing::test_certificates().server);
    pack_registry(served, {"--base-url", server.origin() + "/"});

    SampleFolder other;
    other.file("kiv_project.yml", "name: other\n");
    other.file("dependencies.yml", "plugins: [csv]\n");
    std::map<std::string, std::string> web = env;
    web["KIV_REGISTRY_URL"] = server.url("/packages.json");
    web["SSL_CERT_FILE"] = kiv::testing::test_certificates().authority.string();
    const auto installed = kiv_e2e::run_kiv({"plugin", "install", "csv", "--project-dir", other.path()},
                                            {.env = web, .unset = unset});
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
    EXPECT_TRUE(has_line(installed.out, "    Locked  kiv.lock pins `csv` to " + csv_version))
        << installed.out;
    const Json served_csv = package_of(read_json(served / "packages.json"), "csv");
    const Json& artifact = served_csv["versions"][0]["artifacts"]["linux-x86_64"];
    EXPECT_EQ(artifact["url"], server.url("/" + archives[1]));
    EXPECT_NE(other.read("kiv.lock").find("linux-x86_64: " + artifact["sha256"].get<std::string>()),
              std::string::npos)
        << other.read("kiv.lock");
    EXPECT_TRUE(fs::is_regular_file(other.root() / "kiv_deps/plugins/csv" / csv_version / "kiv-format-csv"));
}

}  // namespace
