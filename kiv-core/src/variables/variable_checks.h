#pragma once
// The checks of a declared variable: its declaration on its own, and one value against it.
// They produce message texts only; the callers decide where the texts go.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

struct Definition;

// `pattern` and `max_length` on a type other than string, then a `pattern` that doesn't compile.
std::vector<std::string> check_variable_declaration(const Definition& definition, std::string_view name);

// The first failing step of type, allowed values, length and pattern, or none.
std::optional<std::string> check_variable_value(const Definition& definition, std::string_view name,
                                                const nlohmann::ordered_json& value);

}  // namespace kiv
