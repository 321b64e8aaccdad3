/*
 * Finds the pin for a git address by walking the lock's entries, as that map is keyed by package
 * name.
 */
#include "kiv-core/src/packages/installed_lookup.h"

#include "kiv-core/src/packages/package_name.h"

namespace kiv {

std::optional<LockedPackageRef> find_locked_package(const Lock& lock, std::string_view url) {
    for (const auto& [name, package] : lock.packages) {
        if (package.git == url && is_package_name(name)) return LockedPackageRef{name, package};
    }
    return std::nullopt;
}

}  // namespace kiv
