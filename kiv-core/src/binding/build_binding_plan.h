#pragma once
// What a compiled Binding would do, described from its state once every query has rendered.

#include "kiv-core/src/run/binding_plan.h"

namespace kiv {

struct BindingState;

// Made after rendering, so the pool exists.
BindingPlan build_binding_plan(const BindingState& state);

}  // namespace kiv
