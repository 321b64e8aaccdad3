#pragma once
// The plugin packages a project declares in its `plugins:` sections, read, checked and merged
// into one declaration per package.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/dependencies_file.h"
#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

enum class PluginSourceKind : std::uint8_t { default_registry, registry, github, local };

struct PluginSource {
    PluginSourceKind kind = PluginSourceKind::default_registry;
    std::string value;  // the index address, `owner/repo` or folder as written; empty for the default

    bool operator==(const PluginSource&) const = default;
};

// "registry:{}", "github:{}" or "local:{}"; none for the default registry.
std::optional<std::string> fmt_plugin_source(const PluginSource& source);

// One entry of a `plugins` list as read, before its name and version are checked.
struct DeclaredPlugin {
    std::string name;
    std::optional<nlohmann::ordered_json> version;  // as written; none when not given
    PluginSource source;
    std::optional<std::uint64_t> line;

    bool operator==(const DeclaredPlugin&) const = default;
};

// The entries of one `plugins` list in order. A full entry that breaks a rule, and an entry of
// no known shape, is an `invalid-plugin-declaration` error for the file at its line and is left out.
std::vector<DeclaredPlugin> read_plugins_list(const std::vector<PluginEntry>& entries,
                                              const std::filesystem::path& file, Diagnostics& diagnostics);

// A declared plugin package after all its declarations are combined.
struct PluginDependency {
    PluginSource source;
    std::string name;
    std::string requirement;  // every comparator of its declarations once; "*" for any version
    // The declaring documents, one per declaration, a label equal to the one before it left out.
    std::vector<std::filesystem::path> files;

    bool operator==(const PluginDependency&) const = default;
};

struct FilePlugins {
    std::filesystem::path file;
    std::vector<DeclaredPlugin> entries;
};

struct CombinedPlugins {
    std::vector<PluginDependency> dependencies;  // in ascending package name
    bool conflict = false;                       // some package had two sources or no common version
};

// Whether a finding of the load is about the `plugins:` declarations themselves (their shape, a
// name, a version requirement, two sources or constraints that conflict, a moved key): what it
// refuses is declared nowhere else.
bool is_plugin_declaration_code(DiagnosticCode code);

// Checks each entry's name and version requirement (a failing entry is dropped), then combines
// the declarations of each package: two sources, or requirements no version meets together,
// are errors, and that package gets no dependency.
CombinedPlugins combine_plugin_declarations(const std::vector<FilePlugins>& files, Diagnostics& diagnostics);

}  // namespace kiv
