#pragma once
// Which Bindings each schedule runs, and the checks across the schedules of one Binding or report.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

struct MacroSetup;
struct Project;
struct Report;
struct Schedule;
struct Set;
class ReportIndex;

struct ScheduledBinding {
    const Report* report = nullptr;
    const Set* binding = nullptr;
};

// Fills each Binding's `schedules` with the names of the schedules that run it, in the order of
// the project's schedules. `reports` indexes the project's reports.
void assign_schedules_to_bindings(Project& project, const ReportIndex& reports);

// The Bindings a schedule runs, once filled in: reports in project order, each report's Bindings
// in their order.
std::vector<ScheduledBinding> bindings_of_schedule(const Project& project, std::string_view schedule);

// The same for every schedule at once, in the order of the project's schedules: one pass over
// the Bindings instead of one per schedule.
std::vector<std::vector<ScheduledBinding>> bindings_of_every_schedule(const Project& project);

// Two schedules of one Binding whose destination paths render the same: the second overwrites
// the first. Paths are rendered as on 2026-01-01 in UTC, with the project's macros.
void check_schedule_path_clashes(const Project& project, const std::shared_ptr<const MacroSetup>& macros,
                                 Diagnostics& diagnostics);

// The zone a schedule fires in: its own, else the project's `timezone`, else UTC; a name that is
// no zone counts as UTC.
std::string schedule_timezone(const Project& project, const Schedule& schedule);

// A schedule without a zone of its own that runs a report rendering in another zone.
void check_schedule_timezones(const Project& project, Diagnostics& diagnostics);

}  // namespace kiv
