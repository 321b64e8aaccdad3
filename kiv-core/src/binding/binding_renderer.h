#pragma once
// The render environments of a Binding: one Renderer per connection name, made on first use
// and kept for the Binding, in the run context its context settled, whose live template
// functions reach the Binding's pool.

#include <memory>
#include <optional>
#include <string>

#include "kiv-core/src/binding/run_error.h"

namespace kiv {

struct BindingState;
class Renderer;

// For a named connection its profile must exist; without a name the Binding's own connection
// is meant (and may be missing: its SQL then renders without a connection type).
RunResult<std::shared_ptr<Renderer>> binding_renderer(BindingState& state,
                                                      const std::optional<std::string>& connection);

}  // namespace kiv
