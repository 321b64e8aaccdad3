#pragma once
// An output's `when` condition, and marking an output skipped for it or for any other reason.

#include <cstddef>
#include <string_view>

#include "kiv-core/src/binding/run_error.h"

namespace jinja {
class Value;
}

namespace kiv {

struct BindingState;
class Renderer;

// Whether the output at `position` of the Binding is to be made: true without a `when`; else the
// condition rendered by `renderer` (the Binding's renderer for no connection) in `context` (the
// output's `results` and `outputs`). A false condition skips the output.
RunResult<bool> eval_when(BindingState& state, std::size_t position, const Renderer& renderer,
                          const jinja::Value& context);

// The output is skipped for `reason`: its status and delivery note say so, and a step reports it.
void skip_output(BindingState& state, std::size_t position, std::string_view reason);

}  // namespace kiv
