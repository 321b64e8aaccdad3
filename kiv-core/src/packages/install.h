#pragma once
// Bringing a project's git packages into kiv_deps/packages and pinning them in kiv.lock.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

// Receives the text of each "Installed" status line.
using InstalledReport = std::function<void(const std::string& message)>;

// Installs every declared git package that is missing, whose folder's marker differs from its
// pin, or whose declared revision changed; a package that is up to date costs one file read. A
// package whose pin still holds is checked out at the pinned commit. Local packages are used
// where they are and not touched. Returns the problems in the order they arose, none when all
// went well; a dependency file with errors installs nothing and reports nothing (loading the
// project does), and a kiv.lock that can't be read is the only problem.
std::vector<std::string> install_source_packages(const std::filesystem::path& project_folder,
                                                 const InstalledReport& report);

}  // namespace kiv
