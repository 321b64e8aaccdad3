#include "kiv-core/src/schedules/schedule_bindings.h"

#include <algorithm>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/selectors/report_index.h"
#include "kiv-core/src/selectors/selector.h"

namespace kiv {

void assign_schedules_to_bindings(Project& project, const ReportIndex& index) {
    // The index's reports are the project's own, so a position gives the report to change.
    const auto mutable_report = [&](const Report* report) -> Report& {
        return project.reports[static_cast<std::size_t>(report - project.reports.data())];
    };
    for (const Schedule& schedule : project.schedules) {
        std::vector<const Report*> reports;
        if (schedule.report) {
            if (const Report* found = index.named(*schedule.report)) reports.push_back(found);
        } else if (schedule.select) {
            // A selector that fails runs nothing; reading the schedules reported it.
            if (auto selected = resolve_selector(project, index, *schedule.select)) {
                for (const Report* report : *selected) reports.push_back(index.named(report->name));
            }
        }
        for (const Report* report : reports) {
            for (Set& binding : mutable_report(report).sets) {
                if (schedule.set && binding.name != *schedule.set) continue;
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
    for (std::size_t i = 0; i < project.schedules.size(); ++i)
        positions[project.schedules[i].name].push_back(i);
    std::vector<std::vector<ScheduledBinding>> bindings(project.schedules.size());
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            for (const std::string& schedule : binding.schedules) {
                const auto found = positions.find(schedule);
                if (found == positions.end()) continue;
                for (const std::size_t position : found->second) {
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
