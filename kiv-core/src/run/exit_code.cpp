#include "kiv-core/src/run/exit_code.h"

namespace kiv {

int stop_exit_code(StopReason reason) {
    switch (reason) {
        case StopReason::interrupted:
            return 130;
        case StopReason::terminated:
            return 143;
        case StopReason::timed_out:
            return 124;
    }
    return 130;
}

namespace {

bool has_kind(const BindingResult& result, ErrorKind kind) {
    return result.error_code && error_kind_of(*result.error_code) == kind;
}

}  // namespace

int run_exit_code(const RunOutcome& outcome) {
    if (outcome.stopped_by) return stop_exit_code(*outcome.stopped_by);
    if (outcome.error) {
        const auto code =
            outcome.error_is_target ? DiagnosticCode::missing_target_entry : DiagnosticCode::invalid_selector;
        return exit_code_of(code_kind(code));
    }
    std::size_t failed = 0;
    bool all_refused = true;
    for (const BindingResult& result : outcome.results) {
        if (!is_failed_status(result.status)) continue;
        ++failed;
        all_refused = all_refused && has_kind(result, ErrorKind::refused);
    }
    if (failed == 0) return 0;
    if (failed == outcome.results.size() && all_refused) return 2;
    // A report whose Set couldn't be chosen is one failed result like any other; only a selection
    // that stops the whole run is a run-level error.
    return 1;
}

}  // namespace kiv
