#pragma once
// Filling one Binding's run context: the time zone by a fixed precedence, the run date, the
// instant and the locale.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/project/render_request.h"
#include "kiv-core/src/render/run_context.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;
struct Report;
struct Set;

struct ScheduleZone {
    std::string name;
    std::optional<std::string> timezone;
};

// What the run context reads of the report and the Binding's Set, as the loader settled them.
struct BindingOrigin {
    std::string report;
    std::optional<std::string> report_timezone;
    std::optional<std::string> set;
    std::optional<std::string> locale;
    std::vector<ScheduleZone> schedules;  // those the run may be for, in declaration order
};

// The origin of the report's Binding for the Set, with no schedule.
BindingOrigin binding_origin(const Report& report, const Set& set);

// The name the zone is read from: the first of the given name, the schedule's `timezone` and the
// report's; none for UTC.
std::optional<std::string> zone_name(const BindingOrigin& origin, const std::optional<std::string>& name,
                                     const std::optional<std::string>& schedule);

// The first of the given name, the schedule's `timezone` and the report's, else UTC; with the
// project's week settings. A name that is not a zone is an error wherever it comes from: a run
// on a misspelt zone must not quietly compute UTC dates.
base::Result<dates::Calendar> resolve_timezone(const Project& project, const BindingOrigin& origin,
                                               const std::optional<std::string>& name,
                                               const std::optional<std::string>& schedule);

// The run date when given, else the date of the instant (or of the clock now) in the zone.
dates::Day local_date_in_zone(const dates::Zone& zone, std::optional<dates::Day> run_date,
                              std::optional<dates::Instant> instant);

// A scheduled instant replaces `now` and dates the run; the Set's locale, when known, else `en`.
base::Result<RunContext> build_run_context(const Project& project, const BindingOrigin& origin,
                                           const RenderRequest& request, dates::Instant now);

// The same on a calendar already resolved and a run date already settled (the request's own
// zone and date are not read).
RunContext run_context_on(dates::Calendar calendar, dates::Day date, const BindingOrigin& origin,
                          const RenderRequest& request, dates::Instant now);

// The clock's current instant.
dates::Instant current_instant();

}  // namespace kiv
