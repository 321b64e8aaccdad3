/*
 * Flattens the index into one entry per provided plugin, then turns the positions picked in a
 * numbered prompt back into those entries. The prompt's items are built in the same order as the
 * choices, so a position in one list is the same position in the other.
 */
#include "kiv-core/src/init/plugin_choices.h"

#include <algorithm>

namespace kiv {

std::vector<PluginChoice> plugin_choices(const Index& index, PluginKind kind) {
    std::vector<PluginChoice> choices;
    // A package that provides two plugins of this kind gives two entries, each holding the whole
    // package, so a picked entry is enough to install from.
    for (const RegistryPackage& package : index.plugins)
        for (const PluginId& plugin : package.provides)
            if (plugin.kind == kind) choices.push_back({package, plugin});
    std::stable_sort(choices.begin(), choices.end(), [](const PluginChoice& a, const PluginChoice& b) {
        return a.plugin.name < b.plugin.name;
    });
    return choices;
}

base::Result<std::vector<PluginChoice>> prompt_plugin_choice(const term::PromptStreams& streams,
                                                             std::string_view label,
                                                             const std::vector<PluginChoice>& choices,
                                                             bool multiple) {
    std::vector<term::ChoiceItem> items;
    items.reserve(choices.size());
    for (const PluginChoice& choice : choices)
        items.push_back({choice.plugin.name, choice.package.description});
    auto picked = term::prompt_choice(streams, label, items, multiple);
    if (!picked) return std::unexpected(picked.error());
    std::vector<PluginChoice> chosen;
    for (std::size_t at : *picked) chosen.push_back(choices[at]);
    return chosen;
}

}  // namespace kiv
