#pragma once
// The schedules as the manifest lists them, each with every Binding it fires.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct Project;

// An object with a member for each name: the first schedule of that name, or null when the
// project has none.
nlohmann::ordered_json manifest_schedules(const Project& project, const std::vector<std::string>& names);

}  // namespace kiv
