/*
 * Turns an InstallMethod and a target version into the command text for the user. The Python tools
 * get the version in pypi_version_text's form, while Scoop and the toolchain's installer get the
 * semantic version's own text.
 */
#include "kiv-core/src/update/package_manager_commands.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace kiv {

std::string pypi_version_text(const semver::Version& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> words = {
        {{"alpha", "a"}, {"beta", "b"}, {"rc", "rc"}}};
    const std::string_view pre_release = version.pre_release;
    // For 1.2.0-beta.3 the word `beta` matches, `.3` is left and loses its dot, and the result is
    // 1.2.0b3. 1.2.0-rc leaves nothing, so it becomes 1.2.0rc0.
    for (const auto& [word, letters] : words) {
        if (!pre_release.starts_with(word)) continue;
        std::string_view rest = pre_release.substr(word.size());
        while (rest.starts_with('-') || rest.starts_with('.')) rest.remove_prefix(1);
        text.append(letters).append(rest.empty() ? "0" : rest);
        break;
    }
    return text;
}

std::string package_manager_command(const InstallMethod& method, const semver::Version& target,
                                    bool version_given, const ToolchainInstaller& installer) {
    const std::string pinned = version_given ? pypi_version_text(target) : "";
    switch (method.kind) {
        case InstallKind::pip:
            return version_given
                       ? fmt::format("{} -m pip install kiv-cli=={}", method.python.string(), pinned)
                       : fmt::format("{} -m pip install -U kiv-cli", method.python.string());
        case InstallKind::uv:
            // A given version goes through install with --force, which replaces the copy already
            // installed.
            return version_given ? "uv tool install --force kiv-cli==" + pinned : "uv tool upgrade kiv-cli";
        case InstallKind::pipx:
            return version_given ? "pipx install --force kiv-cli==" + pinned : "pipx upgrade kiv-cli";
        case InstallKind::homebrew:
            // The target can't be passed on, so the printed text tells the user so.
            return version_given ? "brew upgrade kiv (Homebrew installs only the formula's current version)"
                                 : "brew upgrade kiv";
        case InstallKind::scoop:
            return version_given ? "scoop install kiv@" + semver::version_text(target) : "scoop update kiv";
        case InstallKind::toolchain:
            // Uses `target` even when `version_given` is false, so the caller must always pass a
            // real version.
            return pinned_install_command(installer, semver::version_text(target));
        case InstallKind::release_archive:
        case InstallKind::unrecognised:
            break;
    }
    // Empty means that there is no command to print, which callers have to expect.
    return "";
}

}  // namespace kiv
