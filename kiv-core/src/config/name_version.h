#pragma once
// The shorthand `name: version` of a plugin entry.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/de.h"

namespace kiv {

// The one entry of a map whose single key is not `name`; its value may be of any kind.
NodeResult<Named<nlohmann::ordered_json>> parse_name_version_pair(const Raw& node, std::uint64_t line);

}  // namespace kiv
