#pragma once
// The output stage of a Binding run, after its last statement has run and its result sets are
// spooled: sessions closed, tabs named, rows documents, file outputs, the schema drift check,
// message outputs, deliveries (or the preview's and --no-deliver's notes) and the schema
// snapshot of a successful run.

#include <cstddef>
#include <vector>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/run_error.h"

namespace kiv {

struct Output;

// The pipeline's result: nothing, or the first failure of a step before the outputs are
// delivered, or every output's failure joined.
RunResult<void> finish_binding(BindingState& state);

struct SplitOutputs {
    std::vector<std::size_t> files;
    std::vector<std::size_t> messages;
};
// Positions of the file outputs and of the message outputs, each in declaration order.
SplitOutputs split_message_outputs(const std::vector<Output>& outputs);

// Delivers one output and gives it its status: delivered when a destination got it, else kept;
// failed with the error.
RunResult<void> deliver_output(BindingState& state, std::size_t position);

}  // namespace kiv
