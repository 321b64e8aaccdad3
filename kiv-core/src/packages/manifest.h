#pragma once
// kiv_package.yml: the manifest at a macro package's root that gives the package its name.

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kiv {

inline constexpr std::string_view package_manifest_name = "kiv_package.yml";

// The `name` of <folder>/kiv_package.yml, checked against the package-name rule, or one message:
// "{folder} has no kiv_package.yml", "{manifest}: {reason}", or
// "{manifest}: package name `{name}` must be letters, digits and `_`".
base::Result<std::string> read_package_manifest(const std::filesystem::path& folder);

}  // namespace kiv
