#pragma once
// Deleting a target folder for `kiv clean`, only when the system made it.

#include <cstdint>
#include <filesystem>

#include "kiv-core/src/target/target_folder.h"
#include "lib/base/result.h"

namespace kiv {

enum class CleanOutcome : std::uint8_t { removed, absent };

// Removes the target with everything in it when it holds `.kiv_target` or is the project's own
// `target` folder; links inside are removed, never followed.
base::Result<CleanOutcome> clean_target(const std::filesystem::path& project_folder,
                                        const ResolvedTarget& target);

}  // namespace kiv
