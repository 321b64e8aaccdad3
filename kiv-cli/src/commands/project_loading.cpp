/*
 * Translates command-line arguments into LoadOptions and opens the project with them, with a
 * console report receiving the session's messages.
 */
#include "kiv-cli/src/commands/project_loading.h"

#include <nlohmann/json.hpp>

#include "kiv-cli/src/args/run_settings.h"
#include "kiv-cli/src/output/console_session_report.h"
#include "kiv-core/src/load/settings_provenance.h"
#include "kiv-core/src/variables/var_value.h"

namespace kiv {

LoadOptions load_options(const ProjectArgs& args) {
    const ProjectLoadOptions given = project_load_options(args);
    LoadOptions options;
    options.settings = collect_time_settings(args.timezone);
    options.profiles_dir = given.profiles_dir;
    options.target = given.target;
    options.target_path = given.target_path;
    options.timezone = given.timezone;
    for (const auto& [name, value] : given.vars) options.vars[name] = parse_var_value(value);
    // Without a run date or time the fields keep the LoadOptions defaults.
    if (given.run_date) options.run_date = dates::day_of(*given.run_date);
    if (given.run_at) options.scheduled_at = dates::instant_of(*given.run_at);
    return options;
}

std::optional<OpenedProject> open_command_project(const ConsoleOutput& console, const ProjectArgs& args,
                                                  OpenSteps steps) {
    // Overwrites whatever the caller put in `auto_install`; the other steps pass through
    // unchanged.
    steps.auto_install = !args.no_auto_install;
    // Local to this call, so the opened project mustn't keep a reference to it.
    ConsoleSessionReport report(console);
    return open_project(args.project_dir, args.target_path, load_options(args), steps, report);
}

}  // namespace kiv
