#pragma once
// Creating a run's own folder while its run holds the Binding's lock.

#include <expected>
#include <filesystem>

#include "kiv-core/src/runs/run_id.h"
#include "kiv-core/src/runs/run_lock.h"
#include "lib/os/atomic_write.h"

namespace kiv {

// Creates `runs/<run id>` in the lock's Binding folder, with any missing parents. When a run
// folder of the same second sorts at or after the lock's identifier (an earlier run of the
// Binding started in that second), the run takes the identifier after the greatest of them, in
// the lock file too: so the runs of one second sort in the order they started, and no run folder
// is ever written by two runs. Returns the folder; the lock then names its identifier.
std::expected<std::filesystem::path, os::IoError> create_run_folder(RunLock& lock, RunInstant start);

}  // namespace kiv
