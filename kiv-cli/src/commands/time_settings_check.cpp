/*
 * Tests the time settings in a fixed order, the zone first, then the run-at variable, then the run
 * date, and stops with exit code 2 at the first bad one, so a single call prints at most one
 * error.
 */
#include "kiv-cli/src/commands/time_settings_check.h"

#include <fmt/format.h>

#include "kiv-cli/src/args/run_settings.h"
#include "kiv-cli/src/output/printing.h"

namespace kiv {

std::optional<int> check_time_settings(const ConsoleOutput& console, const ProjectArgs& args) {
    if (auto zone = resolve_timezone_flag(args)) {
        if (auto parsed = parse_timezone(zone->value); !parsed) {
            print_error(console, fmt::format("{}: {}", zone->origin, parsed.error()));
            return 2;
        }
    }
    if (auto run_at = read_run_at_env(); !run_at) {
        print_error(console, run_at.error());
        return 2;
    }
    if (auto bad_date = run_date_env_error()) {
        print_error(console, *bad_date);
        return 2;
    }
    return std::nullopt;
}

}  // namespace kiv
