// Plugins that die in the middle of their work, as the built kiv reports them: how the plugin
// ended, and nothing of its half-done work left in the run folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::KivProcess;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

const char* const killed_text = "exited unexpectedly (killed by signal 9, SIGKILL)";

// The files of the report's one run folder, its spool aside.
std::vector<std::string> run_folder_files(const SampleFolder& project, const std::string& report) {
    std::vector<std::string> names;
    const fs::path runs = project.root() / "target/run" / report / "default/runs";
    std::error_code error;
    for (const auto& run : fs::directory_iterator(runs, error))
        for (const auto& entry : fs::directory_iterator(run.path()))
            if (entry.path().filename() != ".spool") names.push_back(entry.path().filename().string());
    return names;
}

bool holds_part_file(const SampleFolder& project, const std::string& report) {
    for (const auto& name : run_folder_files(project, report))
        if (name.ends_with(".part")) return true;
    return false;
}

// A source plugin killed while it sends a result: the run says it was killed, not that the
// plugin broke the protocol with the frame it left unfinished.
TEST(PluginExit, ASourceKilledMidFrameIsReportedAsKilled) {
    SampleFolder project;
    const fs::path plugins = project.root() / "kiv_deps/plugins";
    fs::create_directories(plugins);
    for (const fs::path plugin : {KIV_CHAOS_PLUGIN, KIV_CSV_PLUGIN})
        fs::create_symlink(plugin, plugins / plugin.filename());
    project.file("dependencies.yml", "plugins: [chaos, csv]\n");
    project.file("script.json", R"({"execute": [{"reply": "result"}, {"die_mid_frame": 9}]})");
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    project.file("profiles.yml", "connections:\n  shop:\n    targets:\n      dev: {type: chaos, script: '" +
                                     (project.root() / "script.json").string() + "'}\n");
    project.file("reports/sales/sales.yml", "queries: [sales]\noutput:\n  - {name: sales, format: csv}\n");
    project.file("reports/sales/sales.sql", "select 1 as a\n");

    const auto r =
        run_kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("plugin `kiv-source-chaos` ") + killed_text), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("broke the protocol"), std::string::npos) << r.out;
}

// A format plugin killed while it writes: the run says so and the plugin's temporary file goes.
TEST(PluginExit, AFormatKilledMidWriteLeavesNoPartFile) {
    SampleFolder project;
    // The CSV plugin behind the script that records its process id.
    fs::create_directories(project.root() / "kiv_deps/plugins");
    fs::create_symlink(KIV_SQLITE_PLUGIN, project.root() / "kiv_deps/plugins/kiv-source-sqlite");
    project.install_recorded_plugin(KIV_CSV_PLUGIN);
    project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
    project.file("shop.db", "");
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db}\n");
    project.file("reports/sales/sales.yml", "queries: [sales]\noutput:\n  - {name: sales, format: csv}\n");
    project.file("reports/sales/sales.sql",
                 "with recursive s(i) as (select 1 union all select i + 1 from s where i < 200000) "
                 "select i, hex(zeroblob(500)) as pad from s\n");

    KivProcess kiv({"run", "--project-dir", project.path()}, {.unset = kiv_e2e::run_settings_variables});
    // The file appears once the whole result is spooled.
    ASSERT_TRUE(kiv.wait_until([&](const kiv_e2e::Result&) { return holds_part_file(project, "sales"); }))
        << kiv.output().out;
    // The last one started: the one writing (the first checked the output's options).
    ASSERT_FALSE(project.plugin_pids().empty());
    ::kill(static_cast<pid_t>(project.plugin_pids().back()), SIGKILL);
    const auto& r = kiv.finish();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("plugin `kiv-format-csv` ") + killed_text), std::string::npos) << r.out;
    EXPECT_FALSE(holds_part_file(project, "sales"));
    for (const auto& name : run_folder_files(project, "sales")) EXPECT_NE(name, "sales.csv");
}

}  // namespace
