#pragma once
// Schema drift: the shapes of a run's result sets against the snapshot of the last successful
// run, one text per difference, and saving the snapshot after a successful delivery.

#include <string>
#include <vector>

#include "kiv-core/src/outputs/output_stage.h"
#include "kiv-core/src/outputs/schema_snapshot.h"
#include "lib/base/result.h"

namespace kiv {

// Result sets that are gone, columns removed, changed or added, result sets that are new.
std::vector<std::string> diff_schema_snapshots(const SchemaSnapshot& previous, const SchemaSnapshot& current);

// Compares with `last_success.json` and keeps the current snapshot as pending. Rewrites the
// previous file when protecting it changed it. A missing file is no drift; one that isn't JSON
// is no drift either, but warned about, since the run then has no drift protection. A result set
// without rows, and a column holding only nulls, show no type: they keep the previous one, or stay
// untyped, and an untyped column on either side is compared by name alone.
std::vector<std::string> check_schema_drift(BindingState& state);

// Writes the pending snapshot (or one made now) as `last_success.json`.
base::Result<void> save_schema_snapshot(const BindingState& state);

}  // namespace kiv
