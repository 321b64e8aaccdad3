// `kiv init` driven through pipes: a local registry whose plugins are the scripted test plugin,
// described by the fixture beside each installed copy; the whole dialogue on standard error,
// the status lines on standard output, profiles.yml and the starter project it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"
#include "tests/support/plugin_registry.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kiv_e2e::Result;
using kiv_e2e::SampleFolder;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const Json pg_fields = Json::parse(R"([
    {"name": "host", "description": "Server host", "required": true, "default": "localhost"},
    {"name": "port", "kind": "integer", "default": 5432},
    {"name": "password", "secret": true, "required": true},
    {"name": "options", "manual": true},
    {"name": "sslmode", "choices": ["disable", "require"]}
])");
const Json slack_fields = Json::parse(R"([
    {"name": "webhook", "secret": true, "required": true},
    {"name": "channel"}
])");
const Json s3_fields = Json::parse(R"([
    {"name": "host", "same_as_source": "pg"},
    {"name": "bucket", "required": true}
])");

// A home folder, a plugins folder and a registry of two sources and two destinations, all
// played by the scripted plugin: installing a package copies it into
// <plugins>/<package>/1.0.0/kiv-<kind>-<name>, where its fixture already waits.
class InitWizard : public ::testing::Test {
  protected:
    InitWizard() {
        const std::string plugin = KIV_SCRIPTED_SOURCE_PLUGIN;
        const std::string sha256 = kiv::testing::sha256_of(file_bytes(plugin));
        auto package = [&](const std::string& name, const std::string& provides) {
            return kiv::testing::IndexPackage{
                name, {provides}, {{"1.0.0", {{.url = plugin, .sha256 = sha256}}}}};
        };
        Json index = Json::parse(kiv::testing::registry_index(
            {package("pg", "source/pg"), package("duck", "source/duckdb"),
             package("slack", "destination/slack"), package("s3", "destination/s3")}));
        index["plugins"][0]["description"] = "PostgreSQL";
        index["plugins"][2]["description"] = "Slack messages";
        root.file("registry/packages.json", index.dump());
        describe("pg", "kiv-source-pg", pg_fields);
        describe("duck", "kiv-source-duckdb", Json::array());
        describe("slack", "kiv-destination-slack", slack_fields);
        describe("s3", "kiv-destination-s3", s3_fields);
    }

    void describe(const std::string& package, const std::string& executable, const Json& fields) const {
        root.file("plugins/" + package + "/1.0.0/" + executable + ".json",
                  Json{{"describe", {{"connection_fields", fields}}}}.dump());
    }

    Result init(const std::string& input, std::vector<std::string> more = {}) const {
        std::vector<std::string> words = {"init", "--profiles-dir", root.path() + "/profiles"};
        words.insert(words.begin(), more.begin(), more.end());
        return kiv_e2e::run_kiv(words,
                                {.env = {{"HOME", root.path() + "/home"},
                                         {"KIV_PLUGINS_DIR", root.path() + "/plugins"},
                                         {"KIV_REGISTRY_URL", root.path() + "/registry/packages.json"}},
                                 .input = input,
                                 .working_folder = root.path()});
    }

    std::string profiles_path() const { return root.path() + "/profiles/profiles.yml"; }

    SampleFolder root;
};

const std::string welcome =
    "Welcome to KIV. This sets up a connection, installs its plugin and can start a project.\n\n"
    "Which database do you want to report from?\n"
    "  1) duckdb" +
    std::string(13, ' ') +
    "\n"
    "  2) pg" +
    std::string(17, ' ') +
    "PostgreSQL\n"
    "Source (number or name): ";
const std::string pg_questions =
    "Name for this connection profile [warehouse]: "
    "Target (environment) name [dev]: "
    "\nConnection details for `pg`.\n"
    "Secrets default to an env_var() reference; type a value to store it instead.\n\n"
    "  host (required)\n"
    "    Server host\n"
    "    [localhost] > "
    "  port\n"
    "    [5432] > ";
const std::string password_question =
    "  password (required)\n"
    "    [{{ env_var('WAREHOUSE_PASSWORD') }}] > ";
const std::string sslmode_question =
    "  sslmode\n"
    "    One of: disable, require\n"
    "    > ";

TEST_F(InitWizard, SetsUpASourceTwoDestinationsAndAStarterProject) {
    const std::string input =
        "9\n"         // not in the list
        "pg\n"        // by name
        "\n"          // warehouse
        "prod\n"      // target
        "\n"          // localhost
        "abc\n"       // not a number
        "007\n"       // the port, stored as 7
        "\n"          // the env_var() reference
        "TLS\n"       // not a choice
        "\n"          // sslmode left out
        "2, 1\n"      // slack, then s3
        "\n"          // slack_out
        "\n"          // its webhook reference
        "#reports\n"  // channel
        "\n"          // s3_out
        "\n"          // host as the connection has it
        "my-bucket\n"
        "y\n"
        "Sales Reports\n";
    auto r = init(input);
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    EXPECT_EQ(r.err, welcome +
                         "Please choose from the list.\n"
                         "Source (number or name): " +
                         pg_questions +
                         "    `port` must be a whole number.\n"
                         "    [5432] > " +
                         password_question + sslmode_question +
                         "    `sslmode` must be one of disable, require.\n"
                         "    > "
                         "\nWhere should reports be delivered? A copy always stays in target/.\n"
                         "Pick any number (e.g. 1,3), or press Enter for none.\n"
                         "  1) s3" +
                         std::string(17, ' ') +
                         "\n"
                         "  2) slack" +
                         std::string(14, ' ') +
                         "Slack messages\n"
                         "Destinations: "
                         "Profile name for `slack` [slack_out]: "
                         "\nConnection details for `slack`.\n\n"
                         "  webhook (required)\n"
                         "    [{{ env_var('SLACK_OUT_WEBHOOK') }}] > "
                         "  channel\n"
                         "    > "
                         "Profile name for `s3` [s3_out]: "
                         "\nConnection details for `s3`.\n\n"
                         "  host\n"
                         "    Enter keeps the value from `warehouse`\n"
                         "    [localhost] > "
                         "  bucket (required)\n"
                         "    > "
                         "\nCreate a starter project now? (y/n) [y]: "
                         "Project directory [my_reports]: ");
    const std::string saved = "     Saved  profile `";
    EXPECT_EQ(r.out, " Installed  plugin package `pg` 1.0.0\n" + saved + "warehouse` to " + profiles_path() +
                         "\n Installed  plugin package `slack` 1.0.0\n" + saved + "slack_out` to " +
                         profiles_path() + "\n Installed  plugin package `s3` 1.0.0\n" + saved +
                         "s3_out` to " + profiles_path() +
                         "\n   Created  Sales Reports (8 files)\n      Next  cd Sales Reports && kiv run\n");

    EXPECT_EQ(root.read("profiles/profiles.yml"),
              "connections:\n"
              "  warehouse:\n"
              "    target: prod\n"
              "    targets:\n"
              "      prod:\n"
              "        type: pg\n"
              "        host: localhost\n"
              "        port: 7\n"
              "        password: \"{{ env_var('WAREHOUSE_PASSWORD') }}\"\n"
              "\n"
              "destinations:\n"
              "  slack_out:\n"
              "    target: prod\n"
              "    targets:\n"
              "      prod:\n"
              "        type: slack\n"
              "        webhook: \"{{ env_var('SLACK_OUT_WEBHOOK') }}\"\n"
              "        channel: \"#reports\"\n"
              "\n"
              "  s3_out:\n"
              "    target: prod\n"
              "    targets:\n"
              "      prod:\n"
              "        type: s3\n"
              "        host: localhost\n"
              "        bucket: my-bucket\n");
    EXPECT_NE(root.read("Sales Reports/kiv_project.yml").find("name: sales_reports\n"), std::string::npos);
    EXPECT_NE(root.read("Sales Reports/kiv_project.yml").find("default_profile: warehouse\n"),
              std::string::npos);
    EXPECT_TRUE(root.read("Sales Reports/dependencies.yml")
                    .ends_with("plugins:\n  - pg\n  - slack\n  - s3\n  - csv\n"));
    EXPECT_TRUE(
        root.read("Sales Reports/reports/examples/hello/hello.yml")
            .ends_with("  - {query: hello, tab_name: Hello}\n"
                       "\n"
                       "# Delivered in addition to the copy in target/run/, to each destination in turn.\n"
                       "# Adjust the path and options for your destinations.\n"
                       "output:\n"
                       "  destination:\n"
                       "    - profile: slack_out\n"
                       "      channel: \"#reports\"\n"
                       "      message: \"{{ run.report }} for {{ run.date.iso }}\"\n"
                       "    - profile: s3_out\n"
                       "      path: \"reports/{{ run.report }}-{{ run.date.yyyymmdd }}.csv\"\n"));

    // The packages are in the plugins folder; a second dialogue installs nothing again and
    // refuses the connection profile's name only when saving, after every question.
    EXPECT_TRUE(root.exists("plugins/pg/1.0.0/plugin.json"));
    const std::string before = root.read("profiles/profiles.yml");
    auto again = init("2\n\n\n\n\n\n\n");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.out,
              "     Error  connection profile `warehouse` already exists in " + profiles_path() + "\n");
    EXPECT_TRUE(again.err.ends_with(password_question + sslmode_question)) << again.err;
    EXPECT_EQ(root.read("profiles/profiles.yml"), before);
}

TEST_F(InitWizard, EndOfInputTakesDefaultsAndFailsWhereThereIsNone) {
    struct Case {
        std::string input;
        std::string err_ends_with;
    };
    const Case fails[] = {
        {"", welcome},
        {"2\n", password_question + sslmode_question},
        {"duckdb\n\n\nslack\n",
         "  webhook (required)\n    [{{ env_var('SLACK_OUT_WEBHOOK') }}] > "
         "  channel\n    > "},
    };
    for (const Case& c : fails) {
        auto r = init(c.input);
        EXPECT_EQ(r.code, 1) << c.input;
        EXPECT_EQ(r.out.substr(r.out.rfind("     Error")), "     Error  input ended before setup finished\n");
        EXPECT_TRUE(r.err.ends_with(c.err_ends_with)) << c.input << "\n" << r.err;
    }
    fs::remove_all(root.root() / "profiles");

    // Every other question has a default: no destination, and the starter project in my_reports.
    auto defaults = init("2\n\n\n\n\n\nrequire\n");
    ASSERT_EQ(defaults.code, 0) << defaults.out << defaults.err;
    EXPECT_TRUE(
        defaults.err.ends_with("Destinations: \nCreate a starter project now? (y/n) [y]: "
                               "Project directory [my_reports]: "))
        << defaults.err;
    EXPECT_TRUE(
        defaults.out.ends_with("   Created  my_reports (8 files)\n      Next  cd my_reports && kiv run\n"));
    EXPECT_EQ(root.read("profiles/profiles.yml"),
              "connections:\n"
              "  warehouse:\n"
              "    targets:\n"
              "      dev:\n"
              "        type: pg\n"
              "        host: localhost\n"
              "        port: 5432\n"
              "        password: \"{{ env_var('WAREHOUSE_PASSWORD') }}\"\n"
              "        sslmode: require\n");
    EXPECT_TRUE(root.read("my_reports/reports/examples/hello/hello.yml").ends_with("tab_name: Hello}\n"));
}

TEST_F(InitWizard, DecliningTheStarterProjectAndTheQuietLevel) {
    auto declined = init("duckdb\nlocal\n\n\nn\n", {"-q"});
    ASSERT_EQ(declined.code, 0) << declined.out << declined.err;
    EXPECT_EQ(declined.out, "");
    EXPECT_TRUE(declined.err.ends_with("\nCreate a starter project now? (y/n) [y]: ")) << declined.err;
    EXPECT_FALSE(root.exists("my_reports"));

    auto next = init("duckdb\nother\n\n\nno\n");
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_TRUE(next.out.ends_with("      Next  run `kiv new <dir>` when you want a project\n")) << next.out;
    EXPECT_NE(
        root.read("profiles/profiles.yml").find("  other:\n    targets:\n      dev:\n        type: duckdb\n"),
        std::string::npos);
}

TEST_F(InitWizard, RegistryFaultsEndTheCommandBeforeAnyQuestion) {
    root.file("registry/packages.json", "{\"schema\": 2, \"plugins\": [");
    auto broken = init("1\n");
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.out.starts_with("     Error  the plugin registry at ")) << broken.out;
    EXPECT_EQ(broken.err, "");

    root.file("registry/packages.json",
              kiv::testing::registry_index(
                  {{"slack", {"destination/slack"}, {{"1.0.0", {{.url = "/nonexistent/kiv-slack"}}}}}}));
    auto no_sources = init("1\n");
    EXPECT_EQ(no_sources.code, 1);
    EXPECT_EQ(no_sources.out, "     Error  the plugin registry lists no sources\n");
    EXPECT_EQ(no_sources.err,
              "Welcome to KIV. This sets up a connection, installs its plugin and can start a project.\n\n");
}

}  // namespace
