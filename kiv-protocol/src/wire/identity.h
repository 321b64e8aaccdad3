#pragma once
// A plugin's identity: its kind and its name, written `<kind>/<name>`, and the executable file
// names that carry an identity (`kiv-<kind>-<name>`) or a package name (`kiv-plugin-<name>`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lib/base/result.h"

namespace kiv {

enum class PluginKind : std::uint8_t { source, format, destination };

// The suffix of executable files: empty here, ".exe" on Windows. Compared exactly.
#ifdef _WIN32
inline constexpr std::string_view executable_suffix = ".exe";
#else
inline constexpr std::string_view executable_suffix = "";
#endif

// "source", "format", "destination".
std::string_view plugin_kind_text(PluginKind kind);

// The kind whose text form equals the text exactly.
std::optional<PluginKind> parse_plugin_kind(std::string_view text);

// A plugin or package name: non-empty, only `0`-`9`, `a`-`z` and `_`.
bool is_plugin_name(std::string_view text);

struct PluginId {
    PluginKind kind = PluginKind::source;
    std::string name;

    bool operator==(const PluginId&) const = default;
};

// `destination/s3`; also the JSON form.
std::string plugin_id_text(const PluginId& id);

// The JSON forms: the kind's text, and the identity's text.
std::optional<nlohmann::ordered_json> wire_value(PluginKind kind);
std::optional<nlohmann::ordered_json> wire_value(const PluginId& id);

// Refuses with "`{text}` isn't `<kind>/<name>` (e.g. `destination/s3`)".
base::Result<PluginId> parse_plugin_id(std::string_view text);

// kiv-format-xlsx
std::string kind_executable_name(PluginKind kind, std::string_view name);
// kiv-plugin-pg
std::string package_executable_name(std::string_view package_name);

// The identity in a single-plugin executable's file name; none for any other name.
std::optional<PluginId> parse_kind_executable_name(std::string_view file_name);
// The package name in a package executable's file name; none for any other name.
std::optional<std::string> parse_package_executable_name(std::string_view file_name);

}  // namespace kiv
