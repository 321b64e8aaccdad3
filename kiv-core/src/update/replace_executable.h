#pragma once
// Putting a new executable in the place of the running one, in its own folder.

#include <filesystem>
#include <optional>
#include <string>

#include "lib/base/result.h"

namespace kiv {

// The name the previous executable is kept under: its extension replaced by `old` (kiv.old), or
// `.old` added when that would be the executable's own name.
std::filesystem::path previous_executable_path(const std::filesystem::path& executable);

// In this order: the new bytes to `<folder>/.kiv-update-<pid>.tmp` with the executable's
// permission bits; an earlier `<name>.old` removed; the executable renamed to `<name>.old`; the
// temporary file renamed to the executable; `<name>.old` removed; the receipt, when there is one,
// written beside it. A failure of the first, third or fourth step undoes what came before it and
// fails with "the update failed: can't write to {folder} (permission denied); re-run with the
// permissions needed to change it (for example with sudo)" or "the update failed: can't write to
// {folder}: {why}"; the removals and the receipt never fail the replacement.
base::Result<void> replace_running_executable(const std::filesystem::path& folder,
                                              const std::filesystem::path& executable,
                                              const std::string& new_executable,
                                              const std::optional<std::string>& receipt);

}  // namespace kiv
