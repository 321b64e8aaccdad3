#pragma once
// A variable's value given as text (`--var NAME=VALUE`) read as a typed value: the type comes
// from the text alone, never from a declaration.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

// Empty, null, booleans, integers, floats, quoted texts and flow lists or maps; anything else
// stays the text as given. Never fails.
nlohmann::ordered_json parse_var_value(std::string_view text);

}  // namespace kiv
