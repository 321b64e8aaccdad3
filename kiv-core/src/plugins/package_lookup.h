#pragma once
// Finding packages in a registry index by the name a user typed.

#include <string_view>
#include <vector>

#include "kiv-core/src/plugins/plugin_index.h"

namespace kiv {

// The first package of that exact name (letter case counts), or null.
const RegistryPackage* find_registry_package(const Index& index, std::string_view name);

// Every package, in index order, that provides a plugin of that exact name, of any kind: to tell
// a user who typed a plugin's name which package carries it.
std::vector<const RegistryPackage*> collect_package_names(const Index& index, std::string_view plugin_name);

}  // namespace kiv
