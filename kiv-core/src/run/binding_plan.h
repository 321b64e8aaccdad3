#pragma once
// The description of one compiled Binding, for `compile` and `validate`.

#include <optional>
#include <string>
#include <vector>

namespace kiv {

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

}  // namespace kiv
