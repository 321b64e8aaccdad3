#pragma once
// The one rule that turns a run's outcome into the process exit code.

#include "kiv-core/src/run/binding_result.h"

namespace kiv {

// 130 for an interrupt, 143 for termination, 124 for the time-out.
int stop_exit_code(StopReason reason);

// A stop reason wins (130, 143, 124); then a run-level error (2); then 0 when nothing failed,
// 2 for a report whose Set couldn't be chosen (a usage error) or when every Binding failed as
// refused, else 1.
int run_exit_code(const RunOutcome& outcome);

}  // namespace kiv
