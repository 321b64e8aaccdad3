#pragma once
// What makes a timing's firings depend on the moment one asks (so it needs `starting`), what is
// finer than whole minutes, and the warning for a timing that never says its time of day.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/codes.h"
#include "kiv-core/src/schedules/rrule_grammar.h"

namespace kiv {

struct StabilityProblem {
    DiagnosticCode code;
    std::string message;

    bool operator==(const StabilityProblem&) const = default;
};

std::vector<StabilityProblem> check_schedule_stability(const nlohmann::ordered_json& timing);

// "no time of day is given, ..." for a timing that fires at midnight only because it names no
// time, or nothing.
std::optional<std::string> warn_schedule_time(const nlohmann::ordered_json& timing);

// The value of the first BYHOUR part.
std::optional<std::string> find_rrule_byhour(const std::vector<RrulePart>& parts);

}  // namespace kiv
