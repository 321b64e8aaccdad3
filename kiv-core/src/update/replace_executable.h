#pragma once
// Putting a new executable in the place of the running one, in its own folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kiv {

// The name the previous executable is kept under: its extension replaced by `old` (kiv.old), or
// `.old` added when that would be the executable's own name.
std::filesystem::path previous_executable_path(const std::filesystem::path& executable);

// Gives the new executable's bytes to `write` piece by piece; a failure of `write` is handed back
// unchanged.
using ExecutableWriter = std::function<base::Result<void>(std::string_view piece)>;
using NewExecutable = std::function<base::Result<void>(const ExecutableWriter& write)>;
// Looks at the new executable, written whole at that path, before it takes the running one's place.
using NewExecutableCheck = std::function<base::Result<void>(const std::filesystem::path& written)>;

// In this order: the `.kiv-update-<pid>.tmp` files of killed updates removed; the new bytes to
// `<folder>/.kiv-update-<pid>.tmp` with the executable's permission bits; `check` of that file,
// whose failure removes it and is handed back unchanged; an earlier `<name>.old` removed; the new
// file put in the executable's place with the old one kept as `<name>.old` meanwhile
// (`os::replace_keeping_previous`, so that the executable's name is never missing); `<name>.old`
// removed; the receipt, when there is one, written beside it. A failure of the writing or of the
// swap removes the temporary file and fails with "the update failed: can't write to {folder}
// (permission denied); re-run with the permissions needed to change it (for example with sudo)"
// or "the update failed: can't write to {folder}: {why}", or with the failure of
// `new_executable`; the removals and the receipt never fail the replacement.
base::Result<void> replace_running_executable(const std::filesystem::path& folder,
                                              const std::filesystem::path& executable,
                                              const NewExecutable& new_executable,
                                              const NewExecutableCheck& check,
                                              const std::optional<std::string>& receipt);

}  // namespace kiv
