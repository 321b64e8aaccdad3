// `kiv plugin list`: the plugin folder that the current folder chooses, each package started once,
// and the five-column table whose widths count bytes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::Result;
using kiv_e2e::SampleFolder;

Result plugin_list(const std::string& folder, std::map<std::string, std::string> env,
                   std::vector<std::string> unset = {}) {
    return kiv_e2e::run_kiv({"plugin", "list"},
                            {.env = std::move(env), .unset = std::move(unset), .working_folder = folder});
}

// A package version whose executable is the options test plugin, telling the host the name and
// version given here.
void options_package(const SampleFolder& folder, const std::string& package, const std::string& version,
                     const std::string& hello_name, const std::string& hello_version) {
    const fs::path at = folder.root() / "plugins" / package / version;
    folder.file(
        "plugins/" + package + "/" + version + "/plugin.json",
        R"({"executable": "kiv-format-)" + package + R"(", "provides": ["format/)" + package + R"("]})");
    fs::create_symlink(KIV_OPTIONS_PLUGIN, at / ("kiv-format-" + package));
    folder.file(
        "plugins/" + package + "/" + version + "/kiv-format-" + package + ".json",
        R"({"kind": "format", "name": ")" + hello_name + R"(", "version": ")" + hello_version + R"("})");
}

TEST(PluginList, NothingInstalled) {
    SampleFolder folder;
    auto r = plugin_list(folder.path(), {{"KIV_PLUGINS_DIR", folder.path() + "/none"}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "No plugin packages installed in " + folder.path() + "/none\n");
    EXPECT_EQ(r.err, "");

    // Outside a project the per-user folder is listed, even below a project's folder.
    folder.file("kiv_project.yml", "name: p\n");
    folder.file("kiv_deps/plugins/kiv-format-csv", "");
    fs::create_directories(folder.root() / "reports");
    auto user =
        plugin_list(folder.path() + "/reports", {{"HOME", folder.path() + "/home"}}, {"KIV_PLUGINS_DIR"});
    EXPECT_EQ(user.code, 0);
    EXPECT_EQ(user.out, "No plugin packages installed in " + folder.path() + "/home/.kiv/plugins\n");
}

TEST(PluginList, EveryPackageOnItsRow) {
    SampleFolder folder;
    options_package(folder, "words", "1.2.0", "words", "1.2.0");
    options_package(folder, "umlaut", "2.0.0", "umlaut", "2.0.0-w\xC3\xB6rter");
    options_package(folder, "renamed", "0.1.0",
                    "\xC3\xBC"
                    "ber",
                    "0.1.0");
    folder.file("plugins/quitter/0.3.0/plugin.json",
                R"({"executable": "kiv-source-quitter", "provides": ["source/quitter", "format/quitter"]})");
    folder.file("plugins/quitter/0.3.0/kiv-source-quitter", "#!/bin/sh\nexit 3\n");
    ::chmod((folder.root() / "plugins/quitter/0.3.0/kiv-source-quitter").c_str(), 0755);

    auto r = plugin_list(folder.path(), {{"KIV_PLUGINS_DIR", folder.path() + "/plugins"}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // The PROTOCOL column is as wide as the `renamed` cell in bytes: one more than it shows, so
    // that row's PATH starts one column before the others'.
    const std::string p = folder.path() + "/plugins/";
    EXPECT_EQ(r.out, "PACKAGE  PROVIDES                        VERSION        PROTOCOL" +
                         std::string(85, ' ') +
                         "PATH\n"
                         "quitter  source/quitter, format/quitter  0.3.0          error: plugin "
                         "`kiv-source-quitter` exited "
                         "unexpectedly (exit code: 3)                        " +
                         p + "quitter/0.3.0/kiv-source-quitter\n" +
                         "renamed  format/renamed                  0.1.0          error: "
                         "`kiv-format-renamed` was asked for "
                         "the format/renamed plugin but serves format/\xC3\xBC"
                         "ber   " +
                         p + "renamed/0.1.0/kiv-format-renamed\n" +
                         "umlaut   format/umlaut                   2.0.0-w\xC3\xB6rter   v1" +
                         std::string(91, ' ') + p + "umlaut/2.0.0/kiv-format-umlaut\n" +
                         "words    format/words                    1.2.0          v1" + std::string(91, ' ') +
                         p + "words/1.2.0/kiv-format-words\n");
    // No line ends with blanks.
    EXPECT_EQ(r.out.find(" \n"), std::string::npos);
}

}  // namespace
