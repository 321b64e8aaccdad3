#pragma once
// One destination of an output after its values were rendered for a Binding.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

struct ResolvedDestination {
    std::string profile;
    nlohmann::ordered_json options = nlohmann::ordered_json::object();  // every string rendered
    std::vector<std::string> attach;
    std::optional<std::string> path;
};

}  // namespace kiv
