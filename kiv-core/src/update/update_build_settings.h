#pragma once
// What the build says about this program's own releases and about the build toolchain's package
// installer, which may have put a copy in place.

#include <string>
#include <vector>

namespace kiv {

struct ReleaseRepository {
    std::string path;     // owner/name on GitHub
    std::string web_url;  // its web page, without a trailing "/"
};

struct ToolchainInstaller {
    std::string name;                           // the label in messages
    std::string record_file;                    // its install record, in the folder above its executables
    std::string install_command;                // installs kiv-cli with the recorded dependency versions
    std::string pinned_install_command;         // the same for one version, written for `{version}`
    std::vector<std::string> registry_sources;  // how the record names its public registry
};

ReleaseRepository release_repository();
ToolchainInstaller toolchain_installer();

// The installer's command for that version.
std::string pinned_install_command(const ToolchainInstaller& installer, const std::string& version);

}  // namespace kiv
