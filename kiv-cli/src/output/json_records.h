#pragma once
// The records that tools read in JSON lines and documents, with their JSON forms (members in
// a fixed order; absent values are null, `sources` is left out when empty).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/run/binding_plan.h"
#include "kiv-core/src/run/run_targets.h"
#include "kiv-core/src/run/shown_message.h"

namespace kiv {

struct SettingRecord {
    std::string name;
    std::optional<std::string> value;
    std::string source;
};

nlohmann::ordered_json to_json(const UsedProfile& record);
nlohmann::ordered_json to_json(const RunTargets& record);
nlohmann::ordered_json to_json(const PlannedQuery& record);
nlohmann::ordered_json to_json(const PlannedDestination& record);
nlohmann::ordered_json to_json(const PlannedOutput& record);
nlohmann::ordered_json to_json(const BindingPlan& record);
nlohmann::ordered_json to_json(const ShownMessage& record);
nlohmann::ordered_json to_json(const SettingRecord& record);

}  // namespace kiv
