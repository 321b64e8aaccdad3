#pragma once
// Profile settings may hold templates (typically `env_var` calls reading secrets); before they
// go to a plugin, each text in them that holds template syntax is rendered.

#include <nlohmann/json_fwd.hpp>

#include "lib/base/result.h"

namespace jinja {
class Environment;
}

namespace kiv {

// The value with each string that contains "{{" or "{%" rendered in the environment with no
// variables; keys, order, numbers, booleans and nulls stay as they are. The first failure ends
// the walk with "profiles.yml: {detail}" ("render error" when the engine gives no detail).
base::Result<nlohmann::ordered_json> render_template_value(const jinja::Environment& env,
                                                           const nlohmann::ordered_json& value);

}  // namespace kiv
