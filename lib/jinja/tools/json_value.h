#pragma once
// JSON documents as template values, for the developer tools and benchmarks: objects become
// maps in their order, arrays lists, numbers integers or floats.

#include <nlohmann/json_fwd.hpp>

#include "lib/jinja/value.h"

namespace jinja {

Value value_from_json(const nlohmann::ordered_json& j);

}  // namespace jinja
