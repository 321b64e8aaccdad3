#pragma once
// Reading the environment as the run settings do: a variable that is empty counts as unset.

#include <optional>
#include <string>

namespace kiv {

// The variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string> env_non_empty(const char* name);

}  // namespace kiv
