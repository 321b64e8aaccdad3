/*
 * Takes a Binding from spooled result sets to delivered outputs. finish_binding runs the steps in
 * a fixed order: files are written first, then the schema is compared with that of the last
 * successful run, and only then is anything delivered. A failure up to that point ends the stage
 * at once. From there on each output is finished on its own and the failures are collected, so one
 * bad destination doesn't hold back the others. The outcome of each output is kept in its
 * OutputState, and the schema snapshot is saved only when no output failed.
 */
#include "kiv-core/src/outputs/finish_binding.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/output_naming.h"
#include "kiv-core/src/outputs/deliver_outputs.h"
#include "kiv-core/src/outputs/message_outputs.h"
#include "kiv-core/src/outputs/output_stage.h"
#include "kiv-core/src/outputs/rows_document.h"
#include "kiv-core/src/outputs/schema_drift.h"
#include "kiv-core/src/outputs/sheet_names.h"
#include "kiv-core/src/outputs/write_outputs.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/target/slash_path.h"

namespace kiv {

namespace {

bool is_message(const Output& output) { return output.format == "message"; }

// A step's failure that names no code of its own is recorded under the step's code.
RunError recoded(RunError error, DiagnosticCode code) {
    if (error.code == ErrorCode(DiagnosticCode::run_failed)) error.code = code;
    return error;
}

// Does nothing unless the request asks for rows documents.
RunResult<void> write_rows_json_documents(BindingState& state) {
    const auto& output_json = state.context.request->output_json;
    if (!output_json) return {};
    auto folder = rows_document_folder(state, *output_json, state.context.binding->set.name);
    return write_rows_documents(state, folder);
}

// Stops at the first output that fails, leaving the later ones unwritten. An output whose
// condition doesn't hold is passed over.
RunResult<void> write_file_outputs(BindingState& state, const std::vector<std::size_t>& positions) {
    const auto& outputs = binding_outputs(state);
    const OutputNameOverrides overrides{state.context.request->output_name,
                                        state.context.request->output_path};
    for (std::size_t position : positions) {
        auto holds = output_when_holds(state, position);
        if (!holds) return std::unexpected(holds.error());
        if (!*holds) continue;
        // The name is worked out with the output's resolved destinations, so resolve_destinations
        // has to have run before.
        std::string file_name = output_file_name(outputs[position], position, state.context.report->name,
                                                 state.outputs[position].destinations, overrides);
        if (auto written = write_outputs(state, position, file_name); !written)
            return std::unexpected(recoded(written.error(), DiagnosticCode::format_failed));
    }
    return {};
}

// Whether to deliver, after the drift check of a run that is no preview.
RunResult<bool> decide_delivery(BindingState& state) {
    const RunRequest& request = *state.context.request;
    // A row limit marks a preview. It leaves before the drift check, so a preview can't fail
    // because of a changed schema.
    if (request.row_limit) return false;
    state.schema_drift = check_schema_drift(state);
    if (!state.schema_drift.empty()) {
        std::string drift = fmt::format("{}", fmt::join(state.schema_drift, "; "));
        // The files are already written by now, which is why the message can point to the run
        // folder.
        if (!request.accept_schema_change)
            return run_failure(
                DiagnosticCode::run_failed,
                fmt::format("schema drift since the last successful run: {}; the output is in {} but was not "
                            "delivered — pass --accept-schema-change to deliver it and accept the new schema",
                            drift, relative_slash_path(project_folder(state), state.context.run_folder)));
        emit_warning(state.context.sink,
                     fmt::format("  schema changed since the last successful run (accepted): {}", drift));
    }
    // Decided only after the drift check, so a run with --no-deliver still fails on a schema
    // change that was not accepted.
    return !request.no_deliver;
}

// Builds (messages) and delivers or keeps one output; its failure is returned for the list.
std::optional<RunError> finish_output(BindingState& state, std::size_t position, bool delivering) {
    OutputState& result = state.outputs[position];
    if (result.status == OutputStatus::skipped) return std::nullopt;
    const Output& output = binding_outputs(state)[position];
    // Messages are built even when nothing will be delivered, so a preview also brings up errors
    // in their templates.
    if (is_message(output)) {
        auto built = build_message(state, position);
        if (!built) {
            RunError failure = recoded(built.error(), DiagnosticCode::render_failed);
            failure.message = fmt::format("{}: {}", output_label(output, position), failure.message);
            // Status and error are set here because deliver_output, which does this for failed
            // deliveries, is not reached.
            result.status = OutputStatus::failed;
            result.error = failure.message;
            return failure;
        }
        // No message came out of the build, which is no failure; the status is left as it stands.
        if (!*built) return std::nullopt;
    }
    if (!delivering) {
        // When a run has both a row limit and --no-deliver, the note names --no-deliver.
        result.delivery_note = state.context.request->no_deliver ? "--no-deliver: output kept locally"
                                                                 : "preview: not delivered";
        result.status = OutputStatus::kept;
        return std::nullopt;
    }
    // deliver_output has already stored the failed status and the error text; only the code of the
    // returned error is adjusted here.
    if (auto delivered = deliver_output(state, position); !delivered)
        return recoded(delivered.error(), DiagnosticCode::delivery_failed);
    return std::nullopt;
}

}  // namespace

SplitOutputs split_message_outputs(const std::vector<Output>& outputs) {
    SplitOutputs split;
    for (std::size_t position = 0; position < outputs.size(); ++position)
        (is_message(outputs[position]) ? split.messages : split.files).push_back(position);
    return split;
}

RunResult<void> deliver_output(BindingState& state, std::size_t position) {
    auto delivered = deliver_outputs(state, position);
    OutputState& result = state.outputs[position];
    // A failure marks the whole output as failed, whatever deliveries were recorded before it.
    if (!delivered) {
        result.status = OutputStatus::failed;
        result.error = delivered.error().message;
        return delivered;
    }
    // One destination that got the output is enough for `delivered`. Without any, as when the
    // output has no destinations, it counts as kept.
    const bool reached =
        std::ranges::any_of(result.deliveries, [](const Delivery& d) { return d.status == "delivered"; });
    result.status = reached ? OutputStatus::delivered : OutputStatus::kept;
    return {};
}

RunResult<void> finish_binding(BindingState& state) {
    // Closed before anything else, so connections are not held open through writing and delivery,
    // nor left open when a later step fails. A state without a pool is accepted.
    if (state.pool) close_sessions(*state.pool);
    if (auto named = check_sheet_name(state); !named) return named;
    if (auto documents = write_rows_json_documents(state); !documents) return documents;
    const SplitOutputs split = split_message_outputs(binding_outputs(state));
    if (auto written = write_file_outputs(state, split.files); !written) return written;
    auto delivering = decide_delivery(state);
    if (!delivering) return std::unexpected(delivering.error());

    std::vector<RunError> failures;
    // File outputs go before messages whatever their declared order: with a message at position 0
    // and a file at 1, position 1 is finished first. A message can therefore rely on the file
    // deliveries having been tried.
    for (const auto* group : {&split.files, &split.messages})
        for (std::size_t position : *group)
            if (auto failure = finish_output(state, position, *delivering))
                failures.push_back(std::move(*failure));
    if (!*delivering)
        emit_step(state.context.sink, StepLevel::info, "Preview",
                  fmt::format("not delivered; output stays in {}",
                              relative_slash_path(project_folder(state), state.context.run_folder)));
    if (!failures.empty()) {
        std::vector<std::string> messages;
        for (const auto& failure : failures) messages.push_back(failure.message);
        // The texts are joined, but there is room for one code only, so the first failure's code
        // stands for all.
        return std::unexpected(RunError{fmt::format("{}", fmt::join(messages, "; ")), failures.front().code});
    }
    // A run with a failed output has returned above, so the older snapshot stays the base of the
    // next drift check. Failing to save is only a warning, since the outputs can't be taken back
    // by now.
    if (!state.context.request->row_limit && state.context.may_become_current) {
        if (auto saved = save_schema_snapshot(state); !saved)
            emit_warning(state.context.sink,
                         fmt::format("delivery completed, but the schema snapshot could not be written: {}; "
                                     "the next run may compare against an older schema",
                                     saved.error().message));
    }
    return {};
}

}  // namespace kiv
