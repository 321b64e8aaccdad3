#pragma once
// The plugins of the registry that `kiv init` offers, and the question that picks among them.

#include <vector>

#include "kiv-core/src/plugins/plugin_index.h"
#include "lib/base/result.h"
#include "lib/term/prompt.h"

namespace kiv {

struct PluginChoice {
    RegistryPackage package;
    PluginId plugin;
};

// Every plugin of the kind that a package provides, packages in index order and each package's
// plugins in order, then sorted by plugin name as bytes (equal names keep that order).
std::vector<PluginChoice> plugin_choices(const Index& index, PluginKind kind);

// The numbered list of plugin names with their packages' descriptions, and the chosen plugins
// in the order typed (see `term::prompt_choice`).
base::Result<std::vector<PluginChoice>> prompt_plugin_choice(const term::PromptStreams& streams,
                                                             std::string_view label,
                                                             const std::vector<PluginChoice>& choices,
                                                             bool multiple);

}  // namespace kiv
