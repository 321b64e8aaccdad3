/*
 * Decides which timezone a schedule fires in and warns where a report it runs renders in another.
 * The check first indexes the reports by schedule name, then walks the schedules and compares the
 * zones by name. Both sides go through the same fallback, so an absent or unparsable name compares
 * as UTC.
 */
#include <map>

#include <fmt/format.h>

#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/schedules/schedule_bindings.h"

namespace kiv {
namespace {

std::string zone_or_utc(const std::optional<std::string>& name) {
    if (!name || !dates::parse_timezone(*name)) return "UTC";
    return *name;
}

// Each schedule's name to the reports it runs, each once, in project order.
std::map<std::string, std::vector<const Report*>> reports_by_schedule(const Project& project) {
    std::map<std::string, std::vector<const Report*>> reports;
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            for (const std::string& name : binding.schedules) {
                std::vector<const Report*>& list = reports[name];
                // Reports are visited one after another, so a repeat of the current report can
                // only be the last entry: two sets of one report that name the same schedule add
                // it once.
                if (list.empty() || list.back() != &report) list.push_back(&report);
            }
        }
    }
    return reports;
}

}  // namespace

std::string schedule_timezone(const Project& project, const Schedule& schedule) {
    // The schedule's own name wins even when it doesn't parse: the result is then UTC, not the
    // project's zone.
    return zone_or_utc(schedule.timezone ? schedule.timezone : project.timezone);
}

void check_schedule_timezones(const Project& project, Diagnostics& diagnostics) {
    const auto reports = reports_by_schedule(project);
    for (const Schedule& schedule : project.schedules) {
        // A schedule that sets its own timezone has already made the choice the warning asks for.
        if (schedule.timezone) continue;
        const auto run = reports.find(schedule.name);
        if (run == reports.end()) continue;
        const std::string firing = schedule_timezone(project, schedule);
        for (const Report* report : run->second) {
            const std::string rendering = zone_or_utc(report->timezone);
            if (rendering == firing) continue;
            push_warning(
                diagnostics, DiagnosticCode::schedule_timezone_mismatch, schedule.file, schedule.line,
                fmt::format("schedule `{}` fires in {} but report `{}` renders in {}, so its run date is "
                            "{}'s date at the firing time; set `timezone:` on the schedule to fire and "
                            "render in one timezone",
                            schedule.name, firing, report->name, rendering, rendering));
        }
    }
}

}  // namespace kiv
