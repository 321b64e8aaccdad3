#pragma once
// The schedule document: the versioned JSON that tells an orchestrator which schedules a project
// has, a digest of each, every firing inside a window with the command line and environment that
// runs it, and why a schedule's firings can't be listed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/dates/instant.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;
struct Schedule;

struct OccurrenceRequest {
    std::vector<std::string> names;       // empty: every schedule
    std::optional<std::string> selector;  // only schedules that run a report it matches
    dates::Instant from;                  // included
    dates::Instant to;                    // excluded
    bool split = false;                   // one occurrence per Binding instead of one per firing
    std::optional<std::uint64_t> limit;   // the earliest firings of each schedule
};

// The document, or why the request can't be answered (a name the project doesn't declare, a
// selector that fails or matches nothing). A schedule that can't be expanded is a problem
// inside the document, never an error of the request.
base::Result<nlohmann::ordered_json> expand_schedule_occurrences(const Project& project,
                                                                 const OccurrenceRequest& request);

// `report`, `set` (null without a Set) and `binding` (the Set's name, or "default").
nlohmann::ordered_json build_binding_ref(const std::string& report, const std::optional<std::string>& set);

// `argv` (kiv run --schedule NAME, then -s and --set for one Binding) and `env` (KIV_RUN_AT,
// KIV_RUN_DATE): what reproduces one firing.
struct InvocationBinding {
    const std::string& report;
    const std::optional<std::string>& set;
};
nlohmann::ordered_json build_invocation(const std::string& schedule,
                                        const std::optional<InvocationBinding>& binding,
                                        const std::string& fires_at, const std::string& run_date);

// "2024-06-03T04:00:00Z": whole seconds, the fraction dropped.
std::string utc_instant_text(dates::Instant instant);

}  // namespace kiv
