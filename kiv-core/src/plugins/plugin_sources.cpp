/*
 * Picks the loader that fits the source's kind and passes its result on unchanged, a failure
 * included; nothing is kept here, so each call loads anew.
 */
#include "kiv-core/src/plugins/plugin_sources.h"

#include <fmt/format.h>

#include "kiv-core/src/plugins/github_index.h"

namespace kiv {

base::Result<Index> load_plugin_index(const PluginSource& source, std::string_view package_name) {
    switch (source.kind) {
        case PluginSourceKind::default_registry:
            return load_default_registry_index();
        case PluginSourceKind::registry:
            return fetch_plugin_index(source.value);
        case PluginSourceKind::github:
            return fetch_github_index(source.value, package_name);
        case PluginSourceKind::local:
            // Leads to the failure after the switch, which a kind outside the listed ones would
            // reach too, so each path returns a result.
            break;
    }
    return base::fail(fmt::format("plugin package `{}` is used from {}; there's nothing to install",
                                  package_name, source.value));
}

}  // namespace kiv
