/*
 * Prepares sample projects whose one query hangs, then reads back what a `kiv run` on them leaves
 * in the folder. A project must be written before kiv starts. wait_for_query then polls the
 * recorded plugin input until the query has gone out, which is the moment a test can send its
 * signal. Afterwards the run's record and log are looked up below target/run, and the recorded
 * process ids show whether a plugin is still alive.
 */
#include "tests/run_stop.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace kiv_e2e {
namespace {

using namespace std::chrono_literals;

// The report, its query and its output share one name. The connection text goes straight after
// `dev: `, so it must be a YAML value that fits on one line. Only the CSV plugin is installed
// here: the caller adds the source plugin and writes dependencies.yml.
void write_project_files(const SampleFolder& project, const std::string& report,
                         const std::string& connection) {
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\n");
    project.file("profiles.yml", "connections:\n  shop:\n    targets:\n      dev: " + connection + "\n");
    project.file("reports/" + report + "/" + report + ".yml",
                 "queries: [" + report + "]\noutput:\n  - {name: " + report + ", format: csv}\n");
    project.file("reports/" + report + "/" + report + ".sql", "select 1 as a\n");
    project.install_recorded_plugin(KIV_CSV_PLUGIN);
}

}  // namespace

const std::vector<std::string> run_settings_variables = {
    "KIV_TIMEZONE",     "KIV_RUN_AT",      "KIV_RUN_DATE",  "KIV_TARGET", "KIV_TARGET_PATH",
    "KIV_PROFILES_DIR", "KIV_RUN_TIMEOUT", "KIV_KEEP_RUNS", "KIV_THREADS"};

void write_slow_sqlite_project(const SampleFolder& project, bool held_source) {
    write_project_files(project, "sales", "{type: sqlite, path: shop.db, delay_ms: 60000}");
    project.file("shop.db", "");
    // Only the source plugin can be held, so a `plugin-held` file in the folder always means that
    // the source was started.
    project.install_recorded_plugin(KIV_SQLITE_PLUGIN, held_source);
    project.file("dependencies.yml", "plugins: [sqlite, csv]\n");
}

void write_stubborn_project(const SampleFolder& project) {
    project.file("script.json", R"({"execute": [{"wait_cancel": true}], "cancel": "ignore"})");
    // The script's path is absolute, so it doesn't depend on the folder the plugin runs in.
    write_project_files(project, "stuck",
                        "{type: chaos, script: '" + (project.root() / "script.json").string() + "'}");
    project.install_recorded_plugin(KIV_CHAOS_PLUGIN);
    project.file("dependencies.yml", "plugins: [chaos, csv]\n");
}

bool wait_for_query(KivProcess& kiv, const SampleFolder& project) {
    return kiv.wait_until([&](const Result&) { return project.plugin_received("execute"); });
}

// Returns the first record found, and directory order is unspecified, so this suits projects with
// a single run.
std::optional<nlohmann::json> run_record(const SampleFolder& project, const std::string& report) {
    const std::filesystem::path runs = project.root() / "target/run" / report / "default/runs";
    // Iterating a folder that doesn't exist would throw; here it just means that no record was
    // written.
    if (!std::filesystem::exists(runs)) return std::nullopt;
    for (const auto& run : std::filesystem::directory_iterator(runs)) {
        const std::filesystem::path record = run.path() / "run_results.json";
        if (std::filesystem::exists(record))
            return nlohmann::json::parse(project.read(std::filesystem::relative(record, project.root())));
    }
    return std::nullopt;
}

bool run_log_holds(const SampleFolder& project, const std::string& report, std::string_view text) {
    const std::filesystem::path runs = project.root() / "target/run" / report / "default/runs";
    // With an error code, a missing folder gives an empty loop instead of an exception, so a test
    // can poll this before the run has made its folders.
    std::error_code missing;
    for (const auto& run : std::filesystem::directory_iterator(runs, missing)) {
        const auto log = std::filesystem::relative(run.path() / "kiv.log", project.root());
        if (project.exists(log) && project.read(log).find(text) != std::string::npos) return true;
    }
    return false;
}

void expect_no_plugin_left(const SampleFolder& project) {
    const std::vector<long> pids = project.plugin_pids();
    // With no id recorded the loop below would check nothing and pass.
    EXPECT_FALSE(pids.empty());
    // A killed plugin may take a moment to end after kiv itself has.
    const auto until = std::chrono::steady_clock::now() + 2s;
    // The deadline is shared: all plugins together get two seconds, not two seconds each.
    for (long pid : pids) {
        while (!process_gone(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(process_gone(pid)) << "plugin " << pid << " is still running";
    }
}

}  // namespace kiv_e2e
