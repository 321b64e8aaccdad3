#pragma once
// Installing one git package: a full clone into a fresh temporary folder, the checkout of the
// target, and a copy without `.git` into `kiv_deps/packages/<name>`, named by its manifest.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kiv {

inline constexpr std::string_view commit_marker_name = ".kiv_commit";

// <project>/kiv_deps/packages/<name>; the name must have passed the package-name rule.
std::filesystem::path source_package_dir(const std::filesystem::path& project_folder, std::string_view name);

// The repository's name in an address, as the temporary clone folder is named after it:
// ".../utils.git/" gives "utils", ":team/sql-utils.2" gives "sql-utils2".
std::string repository_name(std::string_view url);

struct InstalledPackage {
    std::string name;    // from the package's manifest
    std::string commit;  // what `git rev-parse HEAD` printed
};

// Asked with the manifest's name before anything under `kiv_deps` changes; a message refuses
// the name and becomes the install's failure.
using NameCheck = std::function<std::optional<std::string>(const std::string& name)>;

// Clones the address, checks out the target and puts the package in place with its `.kiv_commit`
// marker. The copy is made beside the package folder and moved in only when it is complete, so a
// failure at any step leaves the earlier package as it was. The temporary clone is removed in
// every case.
base::Result<InstalledPackage> install_git_package(const std::filesystem::path& project_folder,
                                                   const std::string& url, const std::string& target,
                                                   const NameCheck& check_name = {});

}  // namespace kiv
