/*
 * Searches the index from front to back and returns pointers into it, which last only while the
 * index lives and its package list isn't changed.
 */
#include "kiv-core/src/plugins/package_lookup.h"

#include <algorithm>

namespace kiv {

const RegistryPackage* find_registry_package(const Index& index, std::string_view name) {
    const auto found = std::ranges::find_if(
        index.plugins, [&](const RegistryPackage& package) { return package.name == name; });
    return found == index.plugins.end() ? nullptr : &*found;
}

std::vector<const RegistryPackage*> collect_package_names(const Index& index, std::string_view plugin_name) {
    std::vector<const RegistryPackage*> packages;
    for (const RegistryPackage& package : index.plugins) {
        // Stops at the first match, so a package with that name under two kinds is listed once.
        if (std::ranges::any_of(package.provides, [&](const PluginId& id) { return id.name == plugin_name; }))
            packages.push_back(&package);
    }
    return packages;
}

}  // namespace kiv
