#pragma once
// Removing a run lock by hand (`kiv unlock`) once the user has seen who holds it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "kiv-core/src/runs/holder.h"
#include "lib/os/atomic_write.h"

namespace kiv {

enum class LockRemoval : std::uint8_t { removed, taken_anew };

// Removes the Binding's lock file when it still holds what was shown: the `shown` holder, or a
// record that can't be read when `shown` is none. A run that took the lock after the user looked
// keeps it (taken_anew), since removing it would let a second run into its folder. A lock file
// already gone counts as removed. The check and the removal are one step among this host's
// processes, as a run's own release is.
std::expected<LockRemoval, os::IoError> remove_shown_lock(const std::filesystem::path& binding_folder,
                                                          const std::optional<Holder>& shown);

}  // namespace kiv
