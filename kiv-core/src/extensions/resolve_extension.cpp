/*
 * Splits NAME or NAME@VERSION, finds the registry record of that name and hands it to
 * install_extension_version, which picks the version when none was given.
 */
#include "kiv-core/src/extensions/resolve_extension.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/packages/extensions.h"

namespace kiv {

base::Result<ExtensionInstallOutcome> resolve_and_install_extension(
    std::string_view spec, bool accept_proprietary, const ExtensionInstallSettings& settings) {
    const std::size_t at = spec.find('@');
    // Without "@", `at` is npos and substr takes the whole text. Both parts are views into `spec`,
    // so its text must outlive the installation below.
    const std::string_view name = spec.substr(0, at);
    std::optional<std::string_view> version;
    if (at != std::string_view::npos) version = spec.substr(at + 1);
    if (!is_valid_extension_name(name)) return base::fail("invalid extension name");

    auto extensions = load_extension_registry();
    if (!extensions) return std::unexpected(extensions.error());
    const auto found = std::find_if(extensions->begin(), extensions->end(),
                                    [&](const Extension& extension) { return extension.name == name; });
    if (found == extensions->end())
        return base::fail(fmt::format("extension `{}` is not in this registry", name));
    return install_extension_version(*found, version, accept_proprietary, settings);
}

}  // namespace kiv
