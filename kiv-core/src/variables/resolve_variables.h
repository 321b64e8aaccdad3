#pragma once
// A report's declared variables checked against the values in reach: a `--var` text first,
// else the Binding's or Set's value, else (when asked) a finding for a required one.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/var_schema.h"

namespace kiv {

// In name order, one message at most per declared name; names without a declaration are not
// looked at. `values` is a map of name to value; `overrides` holds the `--var` texts.
std::vector<std::string> resolve_variables(const VarSchema& declarations,
                                           const nlohmann::ordered_json& values,
                                           const std::vector<std::pair<std::string, std::string>>& overrides,
                                           bool check_required);

}  // namespace kiv
