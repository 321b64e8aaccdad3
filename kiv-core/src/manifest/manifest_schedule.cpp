#include "kiv-core/src/manifest/manifest_schedule.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// Reports in the project's order, Bindings in each report's order.
Json scheduled_bindings(const Project& project, const std::string& name) {
    Json array = Json::array();
    for (const Report& report : project.reports) {
        for (const Set& binding : report.sets) {
            if (std::ranges::find(binding.schedules, name) == binding.schedules.end()) continue;
            array.push_back(
                {{"report", report.name}, {"set", binding.name ? Json(*binding.name) : Json(nullptr)}});
        }
    }
    return array;
}

}  // namespace

std::optional<Json> manifest_schedule(const Project& project, std::string_view name) {
    auto found = std::ranges::find(project.schedules, name, &Schedule::name);
    if (found == project.schedules.end()) return std::nullopt;
    const Schedule& schedule = *found;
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
    object["bindings"] = scheduled_bindings(project, schedule.name);
    return object;
}

}  // namespace kiv
