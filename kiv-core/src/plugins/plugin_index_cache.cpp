/*
 * Builds a text key from a declaration's source and loads an index only when that key is new, so
 * that packages from one registry share a single read.
 */
#include "kiv-core/src/plugins/plugin_index_cache.h"

#include <fmt/format.h>

#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/plugins/plugin_sources.h"

namespace kiv {

namespace {

std::string cache_key(const PluginDependency& dependency) {
    std::string key = fmt_plugin_source(dependency.source).value_or("");
    // Packages `a` and `b` from one GitHub source get keys ending in `#a` and `#b`, so neither is
    // handed the other's index.
    if (dependency.source.kind == PluginSourceKind::github) key = fmt::format("{}#{}", key, dependency.name);
    return key;
}

}  // namespace

const base::Result<Index>& PluginIndexCache::index_for(const PluginDependency& dependency) {
    std::string key = cache_key(dependency);
    if (const auto found = indexes_.find(key); found != indexes_.end()) return found->second;
    // The returned reference outlives later insertions, since a std::map doesn't move its
    // elements.
    return indexes_.emplace(std::move(key), load_plugin_index(dependency.source, dependency.name))
        .first->second;
}

}  // namespace kiv
