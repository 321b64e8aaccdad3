#pragma once
// Equality of variable values as JSON values: of one kind and the same content, integers by
// their value, floating-point numbers only to floating-point numbers (1 is not 1.0), objects
// whatever the order of their keys.

#include <nlohmann/json_fwd.hpp>

namespace kiv {

bool same_json_value(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

}  // namespace kiv
