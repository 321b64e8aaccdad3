// The road an external scheduler takes: list a window's firings with `kiv schedule ls --output
// json --split`, start each occurrence's invocation (its argv and environment, in the project's
// folder) as a process of its own, many at once on one shared target, and find every Binding run
// exactly once per firing, on the date the document gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// Two schedules fire at 02:00 in Berlin, on disjoint Bindings; a third fires at 06:00 in Sydney,
// whose date is a day ahead of UTC's then. Every run is kept, so each leaves its record.
void write_orchestrated_project(const SampleFolder& project) {
    kiv_e2e::write_sales_project(project);
    project.file("kiv_project.yml",
                 "name: shop\ndefault_profile: shop\ntimezone: Europe/Berlin\nflags: {keep_runs: 50}\n");
    project.file("sets.yml", "eu:\n  vars: {region: eu}\nus:\n  vars: {region: us}\n");
    project.file("reports/stock/stock.yml",
                 "queries: [stock]\nsets: [eu, us]\noutput:\n  - {name: stock, format: csv}\n");
    project.file("reports/stock/stock.sql", "select 2 as b\n");
    project.file("schedules.yml",
                 "- {name: nightly, report: sales, cron: '0 2 * * *'}\n"
                 "- {name: stock_night, report: stock, cron: '0 2 * * *'}\n"
                 "- {name: stock_am, report: stock, cron: '0 6 * * *', timezone: Australia/Sydney}\n");
}

Json split_document(const SampleFolder& project, const std::string& from, const std::string& to) {
    const auto r = run_kiv({"schedule", "ls", "--project-dir", project.path(), "--output", "json", "--split",
                            "--from", from, "--to", to},
                           {.unset = kiv_e2e::run_settings_variables});
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out);
}

std::string kiv_folder() { return fs::path(KIV_EXECUTABLE).parent_path().string(); }

// Starts an invocation in the project's folder as an orchestrator would: its argv ("kiv" being
// the kiv of this build), its environment over the test's, the run settings of the test's own
// environment left out.
std::unique_ptr<kiv_e2e::KivProcess> start_invocation(const Json& invocation, const fs::path& folder) {
    const auto argv = invocation["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(argv.at(0), "kiv");
    kiv_e2e::Options options{.unset = kiv_e2e::run_settings_variables, .working_folder = folder.string()};
    for (const auto& [name, value] : invocation["env"].items()) options.env[name] = value.get<std::string>();
    return std::make_unique<kiv_e2e::KivProcess>(std::vector<std::string>(argv.begin() + 1, argv.end()),
                                                 options);
}

// (schedule, report, binding, scheduled instant, run date), sorted.
using RunKey = std::tuple<std::string, std::string, std::string, std::string, std::string>;

std::vector<RunKey> expected_runs(const Json& document) {
    std::vector<RunKey> keys;
    for (const Json& o : document["occurrences"]) {
        const Json& ref = o["bindings"][0];
        keys.emplace_back(o["schedule"], ref["report"], ref["binding"], o["fires_at"], o["run_date"]);
    }
    std::ranges::sort(keys);
    return keys;
}

// Every run record the target holds, with anything that didn't succeed listed as it failed.
std::vector<RunKey> recorded_runs(const SampleFolder& project, std::vector<std::string>& failures) {
    std::vector<RunKey> keys;
    const fs::path runs = project.root() / "target/run";
    if (!fs::exists(runs)) return keys;
    for (const auto& entry : fs::recursive_directory_iterator(runs)) {
        if (entry.path().filename() != "run_results.json") continue;
        const Json record = Json::parse(project.read(fs::relative(entry.path(), project.root())));
        if (record["status"] != "success") failures.push_back(record.dump());
        keys.emplace_back(record["schedule"].is_string() ? record["schedule"].get<std::string>() : "",
                          record["report"], record["binding"],
                          record["scheduled_at"].is_string() ? record["scheduled_at"].get<std::string>() : "",
                          record["run_date"]);
    }
    std::ranges::sort(keys);
    return keys;
}

// An orchestrator starts each firing's occurrences together when the firing is due; here the
// firings follow one another at once. Two firings of one Binding never overlap, as the run lock
// of a Binding wants.
TEST(ScheduleOrchestration, EveryOccurrenceRunsAsItsOwnProcess) {
    SampleFolder project;
    write_orchestrated_project(project);
    const Json document = split_document(project, "2024-06-01", "2024-06-03");
    ASSERT_EQ(document["occurrences"].size(), 10u) << document.dump(1);

    std::map<std::string, std::vector<const Json*>> firings;  // by instant, in order
    for (const Json& o : document["occurrences"]) firings[o["fires_at"]].push_back(&o);
    std::string output;
    for (const auto& [instant, occurrences] : firings) {
        std::vector<std::unique_ptr<kiv_e2e::KivProcess>> processes;
        for (const Json* o : occurrences)
            processes.push_back(start_invocation((*o)["invocation"], project.root()));
        for (auto& process : processes) {
            const auto& r = process->finish();
            output += r.out + r.err;
            EXPECT_EQ(r.code, 0) << instant << "\n" << r.out << r.err;
        }
    }
    std::vector<std::string> failures;
    EXPECT_EQ(recorded_runs(project, failures), expected_runs(document)) << output;
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// The same road with tools that are not ours: jq turns each occurrence into a quoted command
// line and GNU parallel runs them all at once (with --sshlogin it would spread them over
// machines).
TEST(ScheduleOrchestration, GnuParallelFedByJqRunsTheDocument) {
    if (std::system("command -v parallel >/dev/null && command -v jq >/dev/null") != 0)
        GTEST_SKIP() << "GNU parallel and jq are installed by scripts/setup";
    SampleFolder project;
    write_orchestrated_project(project);
    SampleFolder work;
    // As the guide shows it, run in the project's folder.
    work.file(
        "fan-out.sh",
        "set -euo pipefail\n"
        "kiv schedule ls --output json --split --from 2024-06-01T00:00:00Z --to 2024-06-01T12:00:00Z |\n"
        "  jq -r '.occurrences[].invocation\n"
        "         | [\"env\"] + (.env | to_entries | map(\"\\(.key)=\\(.value)\")) + .argv | @sh' |\n"
        "  parallel --will-cite --jobs 0\n");
    std::string command = "cd '" + project.path() + "' && ";
    for (const auto& name : kiv_e2e::run_settings_variables) command += "unset " + name + "; ";
    command += "PATH='" + kiv_folder() + "':\"$PATH\" bash '" + work.path() + "/fan-out.sh' > '" +
               work.path() + "/log' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = work.read("log");
    EXPECT_EQ(status, 0) << output;

    const Json document = split_document(project, "2024-06-01T00:00:00Z", "2024-06-01T12:00:00Z");
    ASSERT_EQ(document["occurrences"].size(), 3u) << document.dump(1);
    std::vector<std::string> failures;
    EXPECT_EQ(recorded_runs(project, failures), expected_runs(document)) << output;
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace
