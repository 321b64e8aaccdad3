/*
 * Turns the strings set by the build into the release repository and toolchain installer settings,
 * and fills a version into the pinned install command. Compilation stops if one of the macros is
 * undefined.
 */
#include "kiv-core/src/update/update_build_settings.h"

#if !defined(KIV_RELEASE_REPOSITORY) || !defined(KIV_RELEASE_REPOSITORY_URL) ||                  \
    !defined(KIV_TOOLCHAIN_INSTALLER) || !defined(KIV_TOOLCHAIN_INSTALL_RECORD) ||               \
    !defined(KIV_TOOLCHAIN_INSTALL_COMMAND) || !defined(KIV_TOOLCHAIN_PINNED_INSTALL_COMMAND) || \
    !defined(KIV_TOOLCHAIN_GIT_SOURCE) || !defined(KIV_TOOLCHAIN_SPARSE_SOURCE)
#error "the release repository and the toolchain installer are set by the build"
#endif

namespace kiv {

ReleaseRepository release_repository() {
    std::string web_url = KIV_RELEASE_REPOSITORY_URL;
    while (web_url.ends_with('/')) web_url.pop_back();
    return {KIV_RELEASE_REPOSITORY, std::move(web_url)};
}

ToolchainInstaller toolchain_installer() {
    // The values go to the fields by position. The first four are all strings, so a changed order
    // would still compile.
    return {KIV_TOOLCHAIN_INSTALLER,
            KIV_TOOLCHAIN_INSTALL_RECORD,
            KIV_TOOLCHAIN_INSTALL_COMMAND,
            KIV_TOOLCHAIN_PINNED_INSTALL_COMMAND,
            {KIV_TOOLCHAIN_GIT_SOURCE, KIV_TOOLCHAIN_SPARSE_SOURCE}};
}

std::string pinned_install_command(const ToolchainInstaller& installer, const std::string& version) {
    constexpr std::string_view placeholder = "{version}";
    std::string command = installer.pinned_install_command;
    if (const std::size_t at = command.find(placeholder); at != std::string::npos)
        command.replace(at, placeholder.size(), version);
    return command;
}

}  // namespace kiv
