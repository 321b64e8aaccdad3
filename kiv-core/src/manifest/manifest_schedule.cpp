/*
 * Looks up the asked-for schedules by name and joins each with the Bindings that name it. Two maps
 * are built first, one to the schedules and one to the Bindings, so a name costs two lookups and
 * no walk over the project. Their keys are views into the project's own strings, so the maps must
 * not outlive the project.
 */
#include "kiv-core/src/manifest/manifest_schedule.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// The Bindings of every schedule, found in one pass over the reports: reports in the project's
// order, Bindings in each report's order. Looking each schedule's up over every report made the
// manifest grow with the square of the project.
std::map<std::string_view, Json> scheduled_bindings(const Project& project) {
    std::map<std::string_view, Json> bindings;
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            for (auto name = binding.schedules.begin(); name != binding.schedules.end(); ++name) {
                // The search covers only the entries before this one and gives back `name` when it
                // finds no match. With a, b, a the second a is skipped, so the Binding stands once
                // under a.
                if (std::find(binding.schedules.begin(), name, *name) != name) continue;
                auto [listed, _] = bindings.try_emplace(*name, Json::array());
                listed->second.push_back(
                    {{"report", report.name}, {"set", binding.name ? Json(*binding.name) : Json(nullptr)}});
            }
        }
    }
    return bindings;
}

Json schedule_json(const Schedule& schedule, Json bindings) {
    Json object = Json::object();
    object["name"] = schedule.name;
    put_if(object, "report", schedule.report);
    put_if(object, "select", schedule.select);
    put_if(object, "set", schedule.set);
    object["schedule"] = timing_keys_json(schedule.timing);
    put_if(object, "timing", schedule.timing_name);
    object["enabled"] = schedule.enabled;
    object["vars"] = schedule.vars.is_object() ? schedule.vars : Json::object();
    put_if(object, "timezone", schedule.timezone);
    object["bindings"] = std::move(bindings);
    return object;
}

}  // namespace

Json manifest_schedules(const Project& project, const std::vector<std::string>& names) {
    std::map<std::string_view, const Schedule*> declared;
    // try_emplace leaves an existing entry alone, so a later schedule of the same name is ignored.
    for (const Schedule& schedule : project.schedules) declared.try_emplace(schedule.name, &schedule);
    std::map<std::string_view, Json> bindings = scheduled_bindings(project);
    Json object = Json::object();
    reserve_members(object, names.size());
    std::set<std::string_view> listed;
    for (const std::string& name : names) {
        // append_unique_member doesn't look the key up, so a repeated name would be written twice.
        // Skipping it also lets the Bindings be moved out below, as no later turn needs them.
        if (!listed.insert(name).second) continue;
        auto schedule = declared.find(name);
        if (schedule == declared.end()) {
            append_unique_member(object, name, Json(nullptr));
            continue;
        }
        auto fired = bindings.find(name);
        append_unique_member(
            object, name,
            schedule_json(*schedule->second,
                          fired == bindings.end() ? Json::array() : std::move(fired->second)));
    }
    return object;
}

}  // namespace kiv
