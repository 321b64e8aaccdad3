#pragma once
// A schedule listing before it is written out: the selected schedules with what every one of
// their occurrences repeats, the document's other members, and each firing as a small record.
// A year of a large project is hundreds of thousands of occurrences; they are visited one at a
// time in the document's order, so that no output has to hold them all as JSON values or text.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/schedules/schedule_bindings.h"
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

// A selected, enabled schedule.
struct ListedSchedule {
    const Schedule* schedule = nullptr;
    std::string zone_name;  // its own zone, else the project's, else UTC
    dates::Zone zone;
    std::vector<ScheduledBinding> bindings;
};

// One occurrence: a firing of a schedule, and with `split` the one Binding that it runs.
struct ListedFiring {
    dates::Instant at;
    std::uint32_t schedule = 0;  // in ScheduleListing::schedules
    std::uint32_t binding = 0;   // in that schedule's bindings; unused without split
};

struct ScheduleListing {
    // Every member of the document, in its order, with `occurrences` an empty array.
    nlohmann::ordered_json frame;
    std::vector<ListedSchedule> schedules;
    // By instant alone; the occurrences of one instant are ordered by key as they are visited.
    std::vector<ListedFiring> firings;
    bool split = false;
};

// The listing, or why the request can't be answered (a name the project doesn't declare, a
// selector that fails or matches nothing). A schedule that can't be expanded is a problem
// inside the document, never an error of the request.
base::Result<ScheduleListing> list_schedules(const Project& project, const OccurrenceRequest& request);

// What one occurrence is made of; the references live as long as the listing.
struct OccurrenceView {
    const ListedSchedule& schedule;
    const ScheduledBinding* binding;  // the one Binding it runs, with split only
    dates::Instant at;
    const std::string& key;
    const std::string& fires_at;
};

// Each occurrence in the document's order: by instant, then by key in byte order, the order of
// expansion kept between equal keys.
void for_each_occurrence(const ScheduleListing& listing,
                         const std::function<void(const OccurrenceView&)>& visit);

// "2024-06-03T04:00:00Z": whole seconds, the fraction dropped.
std::string utc_instant_text(dates::Instant instant);

}  // namespace kiv
