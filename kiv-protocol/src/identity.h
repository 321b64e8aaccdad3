#pragma once
// A plugin's identity: its kind and its name, written `<kind>/<name>`.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

enum class PluginKind : std::uint8_t { source, format, destination };

std::string_view plugin_kind_text(PluginKind kind);

struct PluginId {
    PluginKind kind = PluginKind::source;
    std::string name;

    bool operator==(const PluginId&) const = default;
};

// `destination/s3`
std::string plugin_id_text(const PluginId& id);

}  // namespace kiv
