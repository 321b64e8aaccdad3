#pragma once
// var(), env_var() and raise_error(): the template functions that need no connection and exist
// in both environments.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/render/render_slots.h"
#include "lib/jinja/object.h"

namespace kiv {

using VarOverrides = std::vector<std::pair<std::string, std::string>>;  // --var, in given order

// var(name, default): a --var override (read by parse_var_value) wins over the vars of the
// schedule turn in `turn` (when given and set), which win over the Binding's variables; a
// variable whose value is null is found.
jinja::Function var_function(nlohmann::ordered_json variables, VarOverrides overrides,
                             std::shared_ptr<ScheduleSlot> turn = nullptr);
// env_var(name, default): the process environment's value as text, unconverted. The value of a
// variable whose name marks a secret is registered with the secret store before it is handed out.
jinja::Function env_var_function();

using RaisedError = Locked<std::optional<std::string>>;
// raise_error(message): fails the render; in lenient mode it records the first message of the
// render instead and gives the empty text.
jinja::Function raise_error_function(std::shared_ptr<RaisedError> raised, bool lenient);
// The Limited form, which always fails.
jinja::Function limited_raise_error_function();

}  // namespace kiv
