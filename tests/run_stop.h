#pragma once
// What the tests that stop `kiv run` share: projects whose one query runs until it is stopped,
// waiting for that query to be under way, the run's record, and the check that no plugin
// process outlives the run.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/os/tests/process_gone.h"
#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace kiv_e2e {

inline const std::string cancelling_notice =
    "\nCancelling: stopping the running plugins (press Ctrl-C again to stop at once)\n";

// The run settings of the environment, which the tests must not inherit.
extern const std::vector<std::string> run_settings_variables;

// Report `sales` over SQLite, whose query waits a minute unless it is cancelled; a held source
// plugin starts only once the project releases it.
void write_slow_sqlite_project(const SampleFolder& project, bool held_source = false);
// Report `stuck` over a source plugin that ignores `cancel` and never answers its query.
void write_stubborn_project(const SampleFolder& project);

// Once the report's query has been sent to its source plugin.
bool wait_for_query(KivProcess& kiv, const SampleFolder& project);

// The `run_results.json` of the report's one run, if it wrote one.
std::optional<nlohmann::json> run_record(const SampleFolder& project, const std::string& report);

// Whether the kiv.log of a run of the report's Binding holds the text.
bool run_log_holds(const SampleFolder& project, const std::string& report, std::string_view text);

using os::testing::process_gone;
// Every plugin the project's run started is gone, and there was one.
void expect_no_plugin_left(const SampleFolder& project);

}  // namespace kiv_e2e
