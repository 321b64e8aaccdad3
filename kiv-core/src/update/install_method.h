#pragma once
// How the running copy of the program got onto the machine, told from where it lies, the
// environment and the records beside it.

#include <cstdint>
#include <filesystem>
#include <string>

#include "kiv-core/src/update/update_build_settings.h"

namespace kiv {

enum class InstallKind : std::uint8_t {
    release_archive,  // unpacked from one of the program's release archives: it replaces itself
    pip,
    uv,
    pipx,
    homebrew,
    scoop,
    toolchain,  // the build toolchain's package installer, from its public registry
    unrecognised,
};

struct InstallMethod {
    InstallKind kind = InstallKind::unrecognised;
    std::filesystem::path python;  // pip's interpreter

    bool operator==(const InstallMethod&) const = default;
};

// The first rule that holds, in this order: a raw component `Cellar` (Homebrew); `scoop` then
// `apps`, or a place under SCOOP or SCOOP_GLOBAL (Scoop); the installer's record in the folder
// above the executable's folder naming kiv (toolchain); else the receipt beside the executable
// (release archive, or for `pypi` uv, pipx or pip), which must be there and be readable.
// `executable` is canonical.
InstallMethod detect_install_method(const std::filesystem::path& executable,
                                    const ToolchainInstaller& installer);

// The package manager's name in messages: "pip", "uv", "pipx", "Homebrew", "Scoop" or the
// installer's name.
std::string install_method_label(InstallKind kind, const ToolchainInstaller& installer);

}  // namespace kiv
