#pragma once
// Whether a run is working in a target folder, so that `kiv clean` never deletes it under the run.

#include "kiv-core/src/target/target_folder.h"
#include "lib/base/result.h"

namespace kiv {

// Fails when a run lock of a Binding in the target (`<target>/run/<report>/<set>/lock`) names a
// run that may still be going on (holder_may_be_running), with "refusing to delete {target}
// (from {source}): {Binding} is running ({holder}); nothing was removed. Wait for it to end, or
// if it's gone, `kiv unlock ...`". A stale lock, and one that can't be read, don't count.
base::Result<void> check_no_run_in(const ResolvedTarget& target);

}  // namespace kiv
