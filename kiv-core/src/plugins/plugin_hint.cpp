/*
 * Rewrites the advice at the end of findings that name a plugin, using the registry's index.
 * `format_plugin_hint` fetches the index only if it is needed and hands it to
 * `apply_plugin_hints`, which cuts each such message at the separator and appends what `hint_for`
 * finds. Findings without a plugin keep their message.
 */
#include "kiv-core/src/plugins/plugin_hint.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/plugins/plugin_index.h"

namespace kiv {

namespace {

// Both the cut and the new message use this text, so applying hints twice replaces the first hint
// instead of adding another.
constexpr std::string_view hint_separator = " \u2014 ";

std::string base_message(const std::string& message) {
    // Without a separator `find` gives `npos`, which `min` brings down to the message's length, so
    // the whole message is kept.
    return message.substr(0, std::min(message.find(hint_separator), message.size()));
}

// Packages that provide exactly this plugin come first; the same name under another kind is
// mentioned only when there are none. For example, if the format `parquet` is provided only by a
// package `columnar`, the advice names `columnar` as the one to declare.
std::string hint_for(const PluginId& plugin, const Index& index) {
    std::vector<std::string> providers;
    std::vector<std::string_view> other_kinds;
    for (const RegistryPackage& package : index.plugins) {
        if (std::ranges::find(package.provides, plugin) != package.provides.end())
            providers.push_back(package.name);
        for (const PluginId& provided : package.provides)
            if (provided.name == plugin.name && provided.kind != plugin.kind)
                other_kinds.push_back(plugin_kind_text(provided.kind));
    }
    const std::string_view kind = plugin_kind_text(plugin.kind);
    // Here package and plugin share a name, so the message needn't explain which package to add.
    if (providers.size() == 1 && providers.front() == plugin.name)
        return fmt::format("add `{}` under `plugins:` in dependencies.yml, then run `kiv deps`", plugin.name);
    if (providers.size() == 1)
        return fmt::format(
            "the `{}` {} is in the `{}` package: add `{}` under `plugins:` in dependencies.yml, "
            "then run `kiv deps`",
            plugin.name, kind, providers.front(), providers.front());
    if (providers.size() > 1) {
        std::vector<std::string> quoted;
        for (const std::string& name : providers) quoted.push_back(fmt::format("`{}`", name));
        return fmt::format(
            "add one of the packages that provide it under `plugins:` in dependencies.yml ({}), "
            "then run `kiv deps`",
            fmt::join(quoted, ", "));
    }
    if (!other_kinds.empty())
        return fmt::format("`{}` in KIV's plugin registry is a {} plugin, not a {}", plugin.name,
                           fmt::join(other_kinds, " and "), kind);
    return fmt::format("KIV's plugin registry has no {} plugin called `{}`; check the spelling", kind,
                       plugin.name);
}

}  // namespace

void apply_plugin_hints(Diagnostics& diagnostics, const Index& index) {
    Diagnostics hinted;
    // Each finding is a copy, and the list is replaced only after the loop, so the originals stay
    // whole while the new one is built.
    for (Diagnostic diagnostic : diagnostics) {
        if (diagnostic.plugin)
            diagnostic.message = fmt::format("{}{}{}", base_message(diagnostic.message), hint_separator,
                                             hint_for(*diagnostic.plugin, index));
        push_diagnostic(hinted, std::move(diagnostic));
    }
    diagnostics = std::move(hinted);
}

void format_plugin_hint(Diagnostics& diagnostics) {
    const bool names_plugin =
        std::ranges::any_of(diagnostics, [](const Diagnostic& d) { return d.plugin.has_value(); });
    if (!names_plugin) return;
    auto index = load_default_registry_index();
    // A failed load is not reported: the hints are an extra, and the findings keep the text they
    // had.
    if (index) apply_plugin_hints(diagnostics, *index);
}

}  // namespace kiv
