#pragma once
// The registry indexes that one synchronisation of a project's plugins reads, each at most once.

#include <map>
#include <string>

#include "kiv-core/src/plugins/plugin_index.h"

namespace kiv {

struct PluginDependency;

class PluginIndexCache {
  public:
    // The index of the declaration's source (`load_plugin_index`), fetched at the first request
    // and kept, a failure included. Sources are told apart by their text; a GitHub source also by
    // the package, since its index describes that one package.
    const base::Result<Index>& index_for(const PluginDependency& dependency);

  private:
    std::map<std::string, base::Result<Index>> indexes_;
};

}  // namespace kiv
