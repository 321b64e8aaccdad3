#pragma once
// The folders a run makes under the target folder (its Binding's run folders, its compiled SQL,
// its schema snapshots) stay inside it: a link on the way that leads out of the target folder is
// refused rather than written through. Links that stay inside are followed.

#include <filesystem>

#include "lib/base/result.h"

namespace kiv {

// Fails, naming the link relative to the project folder and where it leads, when a folder on the
// way from `target` down to `folder` is a link out of `target`.
base::Result<void> check_inside_target(const std::filesystem::path& project_folder,
                                       const std::filesystem::path& target,
                                       const std::filesystem::path& folder);

}  // namespace kiv
