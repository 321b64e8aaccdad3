#pragma once
// The schedule document: the versioned JSON that tells an orchestrator which schedules a project
// has, a digest of each, every firing inside a window with the command line and environment that
// runs it, and why a schedule's firings can't be listed. Here its parts as JSON values; the
// command writes the whole of it with schedule_document_writer.h, one occurrence at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/schedules/schedule_listing.h"
#include "lib/base/result.h"

namespace kiv {

// The whole document as one value, or why the request can't be answered (see list_schedules).
base::Result<nlohmann::ordered_json> expand_schedule_occurrences(const Project& project,
                                                                 const OccurrenceRequest& request);

// `report`, `set` (null without a Set) and `binding` (the Set's name, or "default").
nlohmann::ordered_json build_binding_ref(const std::string& report, const std::optional<std::string>& set);

// The BindingRef of each Binding, in order.
nlohmann::ordered_json binding_refs(const std::vector<ScheduledBinding>& bindings);

// `argv` (kiv run --schedule NAME, then -s and --set for one Binding) and `env` (KIV_RUN_AT,
// KIV_RUN_DATE): what reproduces one firing.
struct InvocationBinding {
    const std::string& report;
    const std::optional<std::string>& set;
};
nlohmann::ordered_json build_invocation(const std::string& schedule,
                                        const std::optional<InvocationBinding>& binding,
                                        const std::string& fires_at, const std::string& run_date);

// The texts by which the occurrences of one schedule (and, with split, one Binding) differ.
struct OccurrenceTexts {
    std::string_view key;
    std::string_view fires_at;
    std::string fires_at_local;  // RFC 3339 with the zone's offset
    std::string run_date;        // the local date
};
OccurrenceTexts occurrence_texts(const OccurrenceView& occurrence);

// One occurrence of the schedule: every Binding it runs, or with split the one given.
nlohmann::ordered_json build_occurrence(const ListedSchedule& schedule, const ScheduledBinding* binding,
                                        const OccurrenceTexts& texts);

}  // namespace kiv
