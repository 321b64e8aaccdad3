/*
 * Links schedules to the Bindings they run, and answers which Bindings a schedule has. The first
 * step writes schedule names into each Binding; both lookups read only those names, so they find
 * nothing until it has run. What they return points into the project's reports and Sets, which
 * must stay in place meanwhile. None of this looks at a schedule's `enabled` flag.
 */
#include "kiv-core/src/project/schedules/schedule_bindings.h"

#include <algorithm>
#include <unordered_map>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/selectors/selector.h"

namespace kiv {

void assign_schedules_to_bindings(Project& project) {
    std::unordered_map<std::string_view, Report*> by_name;
    for (Report& report : project.reports) by_name.emplace(report.name, &report);
    for (const Schedule& schedule : project.schedules) {
        std::vector<Report*> reports;
        if (schedule.report) {
            if (auto found = by_name.find(*schedule.report); found != by_name.end())
                reports.push_back(found->second);
        } else if (schedule.select) {
            // A selector that fails runs nothing; reading the schedules reported it.
            if (auto selected = resolve_selector(project, *schedule.select)) {
                // The selector yields const reports, so the name leads back to the one that can be
                // changed.
                for (const Report* report : *selected) reports.push_back(by_name.at(report->name));
            }
        }
        for (Report* report : reports) {
            for (Set& binding : report->sets) {
                // A Binding without a name differs from every Set name, so a schedule that names a
                // Set skips it.
                if (schedule.set && binding.name != *schedule.set) continue;
                // Appends without clearing, so running this step twice would list each name twice.
                binding.schedules.push_back(schedule.name);
            }
        }
    }
}

std::vector<ScheduledBinding> bindings_of_schedule(const Project& project, std::string_view schedule) {
    std::vector<ScheduledBinding> bindings;
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            if (std::ranges::find(binding.schedules, schedule) != binding.schedules.end())
                bindings.push_back({&report, &binding});
        }
    }
    return bindings;
}

std::vector<std::vector<ScheduledBinding>> bindings_of_every_schedule(const Project& project) {
    // Positions per name: a name declared twice (an error of the load) gets the same Bindings twice.
    std::unordered_map<std::string_view, std::vector<std::size_t>> positions;
    // Schedules named a, b, a give a the positions 0 and 2, and b the position 1.
    for (std::size_t i = 0; i < project.schedules.size(); ++i)
        positions[project.schedules[i].name].push_back(i);
    // Runs parallel to `project.schedules`: entry i belongs to schedule i and stays empty when it
    // runs nothing.
    std::vector<std::vector<ScheduledBinding>> bindings(project.schedules.size());
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            for (const std::string& schedule : binding.schedules) {
                const auto found = positions.find(schedule);
                if (found == positions.end()) continue;
                for (const std::size_t position : found->second) {
                    // Checking the last entry is enough to spot a repeat, because one Binding is
                    // finished before the next begins.
                    std::vector<ScheduledBinding>& runs = bindings[position];
                    // A Binding that names a schedule twice runs once, as bindings_of_schedule finds it.
                    if (runs.empty() || runs.back().binding != &binding) runs.push_back({&report, &binding});
                }
            }
        }
    }
    return bindings;
}

}  // namespace kiv
