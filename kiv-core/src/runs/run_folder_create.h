#pragma once
// Creating a run's own folder while its run holds the Binding's lock.

#include <expected>
#include <filesystem>

#include "kiv-core/src/runs/run_id.h"
#include "kiv-core/src/runs/run_lock.h"
#include "lib/os/atomic_write.h"

namespace kiv {

// Creates `runs/<run id>` in the lock's Binding folder, with any missing parents. An identifier
// already taken (an earlier run of the Binding that started in the same second and drew the same
// suffix) is replaced by a fresh one from `start`, in the lock file too, so no run folder is ever
// written by two runs. Returns the folder; the lock then names its identifier.
std::expected<std::filesystem::path, os::IoError> create_run_folder(RunLock& lock, RunInstant start);

}  // namespace kiv
