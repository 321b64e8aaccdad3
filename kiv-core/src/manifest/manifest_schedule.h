#pragma once
// A schedule as the manifest lists it, with every Binding it fires.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct Project;

// None when the project has no schedule of that name; the first of the name otherwise.
std::optional<nlohmann::ordered_json> manifest_schedule(const Project& project, std::string_view name);

}  // namespace kiv
