#pragma once
// The commands that update a copy that a package manager installed. They are only printed:
// the package manager is never run from here.

#include <string>

#include "kiv-core/src/update/install_method.h"
#include "kiv-core/src/update/update_build_settings.h"
#include "lib/semver/version.h"

namespace kiv {

// The version as the Python package index writes it: major.minor.patch, then for a pre-release
// that begins with `alpha`, `beta` or `rc` the letters `a`, `b` or `rc` and the rest after that
// word with leading `-` and `.` removed (`0` when nothing is left). 0.0.1-alpha-12 gives 0.0.1a12.
std::string pypi_version_text(const semver::Version& version);

// The command for the method, to the target version when a version was asked for (pip, uv, pipx,
// Scoop) and always for the toolchain's installer; the latest otherwise.
std::string package_manager_command(const InstallMethod& method, const semver::Version& target,
                                    bool version_given, const ToolchainInstaller& installer);

}  // namespace kiv
