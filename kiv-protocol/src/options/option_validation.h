#pragma once
// Checking the options a user wrote for a plugin against the option fields it declares.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-protocol/src/wire/fields.h"
#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

// Every problem as one message naming the key or field in backticks; empty when acceptable.
// Unknown keys come first (in the options' order), then the declared fields in their order.
std::vector<std::string> validate_options(PluginKind kind, std::string_view plugin_name,
                                          const std::vector<OptionField>& fields,
                                          const nlohmann::ordered_json& options);

// A bound as messages write it: a whole number, or the shortest decimal that reads back the same.
std::string bound_text(double bound);

}  // namespace kiv
