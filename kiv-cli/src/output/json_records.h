#pragma once
// The records that tools read in JSON lines and documents, with their JSON forms (members in
// a fixed order; absent values are null, `sources` is left out when empty).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct UsedProfile {
    std::string role;  // "connection" or "destination"
    std::string profile;
    std::string target;
    bool deliver = true;
};

struct RunTargets {
    std::string name;
    std::string from;  // "--target", "KIV_TARGET" or "default"
    std::vector<UsedProfile> profiles;
};

struct PlannedQuery {
    std::string query;
    std::string connection;
    std::string type;
    std::string target;
    std::vector<std::string> sources;
};

struct PlannedDestination {
    std::string profile;
    std::optional<std::string> kind;
    std::optional<std::string> target;
    std::optional<std::string> path;
    bool delivers = true;
};

struct PlannedOutput {
    std::optional<std::string> name;
    std::string format;
    std::string output;
    std::vector<PlannedDestination> destinations;
};

struct BindingPlan {
    std::string report;
    std::optional<std::string> set;
    std::vector<std::string> compiled;
    std::optional<std::string> profile;
    std::vector<PlannedQuery> queries;
    std::string target;
    std::vector<PlannedOutput> outputs;  // the first gives `format`, `output` and `destinations`
    std::vector<std::string> schedules;
};

struct ShownMessage {
    std::optional<std::string> output;
    std::string title;
    std::string text;
    std::vector<std::string> notes;
};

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
