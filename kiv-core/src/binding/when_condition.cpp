/*
 * Decides whether an output is made by rendering its `when` expression as a small template, and
 * marks outputs as skipped. The position indexes both the Binding's declared outputs and the run's
 * output states, so the two lists must keep the same order. A render error returns a failure
 * before the output's state is touched, while a false condition records its result and then takes
 * the same skip path as any other reason.
 */
#include "kiv-core/src/binding/when_condition.h"

#include <fmt/format.h>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/run/run_plan.h"

namespace kiv {

namespace {

const Output& output_at(const BindingState& state, std::size_t position) {
    return state.context.binding->set.outputs.at(position);
}

}  // namespace

RunResult<bool> eval_when(BindingState& state, std::size_t position, const Renderer& renderer,
                          const jinja::Value& context) {
    const Output& output = output_at(state, position);
    if (!output.when) return true;
    // Inserted verbatim: the condition is the user's own expression.
    const std::string condition = "{% if " + *output.when + " %}true{% endif %}";
    auto rendered =
        render_template(renderer, state.context.report->file.generic_string(), condition, context, false);
    if (!rendered)
        return run_failure(DiagnosticCode::run_failed,
                           fmt::format("{}: `when` `{}`: {}", output_label(output, position), *output.when,
                                       rendered.error().message));
    // The template has no else branch, so a false condition renders to empty text; only the exact
    // text `true` counts as holding.
    const bool holds = *rendered == "true";
    state.outputs.at(position).when = holds;
    if (!holds) skip_output(state, position, fmt::format("`when` is false ({})", *output.when));
    return holds;
}

void skip_output(BindingState& state, std::size_t position, std::string_view reason) {
    const std::string label = output_label(output_at(state, position), position);
    OutputState& output = state.outputs.at(position);
    output.status = OutputStatus::skipped;
    output.delivery_note = fmt::format("skipped: {}", reason);
    emit_step(state.context.sink, StepLevel::info, "Skipped", fmt::format("{}: {}", label, reason));
}

}  // namespace kiv
