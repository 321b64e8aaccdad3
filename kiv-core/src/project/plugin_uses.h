#pragma once
// A plugin the project uses: the type of a profile it names or the format of one of its outputs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

struct PluginUse {
    std::optional<std::uint64_t> line;
    std::string type;  // as the project writes it: a profile entry's `type` or an output's format
    PluginKind kind = PluginKind::source;
    std::string used_by;  // where it is used, ready for messages about the plugin
    std::optional<std::filesystem::path> file;

    bool operator==(const PluginUse&) const = default;
};

}  // namespace kiv
