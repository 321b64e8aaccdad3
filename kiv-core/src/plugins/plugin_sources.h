#pragma once
// The index in which a declared plugin package is looked up, whatever its source.

#include <string_view>

#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/plugins/plugin_index.h"

namespace kiv {

// The default registry (`load_default_registry_index`), a registry at a location
// (`fetch_plugin_index`), or a GitHub repository's releases (`fetch_github_index`). A package
// from a local folder has nothing to install: "plugin package `{}` is used from {}; there's
// nothing to install".
base::Result<Index> load_plugin_index(const PluginSource& source, std::string_view package_name);

}  // namespace kiv
