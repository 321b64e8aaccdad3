#pragma once
// The plugin packages a project declares under `plugins:` in any of its files, combined into one
// dependency per package, and the plugins the project uses: the types of the profiles it names
// and the formats of its outputs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

struct LoadContext;

struct PluginUse {
    std::optional<std::uint64_t> line;
    std::string type;  // as the project writes it: a profile entry's `type` or an output's format
    PluginKind kind = PluginKind::source;
    std::string used_by;  // where it is used, ready for messages about the plugin
    std::optional<std::filesystem::path> file;

    bool operator==(const PluginUse&) const = default;
};

// Fills the project's plugin dependencies, plugin uses and the conflict flag.
void read_plugin_declarations(LoadContext& context);

}  // namespace kiv
