#pragma once
// The companion extensions a project expects, at exact versions, from its dependency files.

#include <filesystem>
#include <string_view>
#include <vector>

#include "kiv-core/src/config/dependencies_file.h"
#include "lib/base/result.h"

namespace kiv {

// Not empty, and only ASCII letters, digits, `-` and `_`.
bool is_valid_extension_name(std::string_view name);

// The `extensions` of dependencies.yml, then of packages.yml, read afresh. The first problem
// ends the reading: a file that can't be read (its system message alone), "invalid {path}:
// {reason}", "extension names must be valid and unique", or "extension `{}` needs an exact
// version: {}".
base::Result<std::vector<ExtensionEntry>> read_declared_extensions(
    const std::filesystem::path& project_folder);

}  // namespace kiv
