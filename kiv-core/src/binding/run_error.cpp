/*
 * Maps a stop's reason to a run error; any reason other than a timeout counts as cancelled.
 */
#include "kiv-core/src/binding/run_error.h"

#include "kiv-core/src/run/stop_token.h"

namespace kiv {

RunError stop_error(const StopToken& stop) {
    if (stop.reason() == StopReason::timed_out)
        return RunError{"the run timed out", DiagnosticCode::run_timed_out};
    return RunError{"the run was cancelled", DiagnosticCode::run_cancelled};
}

}  // namespace kiv
