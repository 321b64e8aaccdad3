/*
 * Runs the stability checks and the time-of-day check on one timing's keys and files what they
 * find at the given file and line, the stability problems as errors and the missing time as at
 * most one warning.
 */
#include "kiv-core/src/schedules/timing_checks.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/schedules/stability.h"

namespace kiv {

void check_timing_soundness(const nlohmann::ordered_json& keys, std::string_view label,
                            const std::filesystem::path& file, OptionalLine line, Diagnostics& diagnostics) {
    for (const StabilityProblem& problem : check_schedule_stability(keys))
        push_error(diagnostics, problem.code, file, line, fmt::format("{}: {}", label, problem.message));
    if (auto warning = warn_schedule_time(keys))
        push_warning(diagnostics, DiagnosticCode::schedule_no_time, file, line,
                     fmt::format("{}: {}", label, *warning));
}

}  // namespace kiv
