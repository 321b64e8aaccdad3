#pragma once
// Moving what a run made before run folders existed (its `run_results.json`, `kiv.log` and other
// files lying directly in the Binding folder) into a run folder of its own.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-core/src/runs/run_id.h"
#include "lib/os/atomic_write.h"

namespace kiv {

// Whether a Binding folder entry is a leftover of such a run: anything but `lock`, `runs`,
// `current` and hidden temporary files (".*.tmp").
bool skip_run_bookkeeping(const std::filesystem::path& entry);

// Only a Binding folder holding a `run_results.json` of the earlier layout is migrated; nothing
// else in a folder is ever moved. The entries go to `runs/<time>-legacy/`, the time being the
// record's last write or one second before `start`, whichever is earlier, so the legacy run
// sorts before the starting one; `run_results.json` moves last, so a migration cut short is
// finished by the next run. `current` names the legacy run when no valid `current` exists.
// Returns the legacy run's name, or none when there was nothing to move.
std::expected<std::optional<std::string>, os::IoError> migrate_legacy_results(
    const std::filesystem::path& binding_folder, RunInstant start);

}  // namespace kiv
