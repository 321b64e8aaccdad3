/*
 * Fills the project with the plugins its files declare and the plugins its settings use.
 * Declarations are read file by file and then combined in one step, which also tells whether they
 * conflict. Uses come from the referenced connection and destination profiles and from the output
 * formats, each with a text saying where the need arises. The profiles, profile references and
 * used formats in the context must therefore be complete before this runs.
 */
#include "kiv-core/src/load/read_plugin_declarations.h"

#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/config/dependencies_file.h"
#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/project/plugin_uses.h"

namespace kiv {
namespace {

// A `plugins:` map is read so that it can be worded here: only a list declares packages.
std::optional<std::vector<DeclaredPlugin>> document_plugins(const PluginDocument& plugin_document,
                                                            Diagnostics& diagnostics) {
    // An absent key and an empty `plugins:` both mean that the file declares nothing, without a
    // finding.
    if (!plugin_document.plugins || plugin_document.plugins->kind == RawKind::null) return std::nullopt;
    const YamlDocument& document = *plugin_document.document;
    const auto key = plugins_key_from_node(document.node, document.node.line);
    const std::vector<PluginEntry>* list = nullptr;
    // The key must be found, present and readable before its variant can be looked at; a failure
    // at any of these steps, or a map in place of a list, leaves `list` null and leads to the one
    // error below.
    if (key && key->plugins && key->plugins->has_value())
        list = std::get_if<std::vector<PluginEntry>>(&**key->plugins);
    if (!list) {
        push_error(diagnostics, DiagnosticCode::invalid_plugin_declaration, document.file,
                   plugin_document.plugins->line, "`plugins` must be a list like `- duckdb: \">=1.0\"`");
        return std::nullopt;
    }
    return read_plugins_list(*list, document.file, diagnostics);
}

// Adds one use per plugin type and kind, however many profiles share it. With two connection
// profiles of type `duckdb`, only the first in `names` is mentioned in the text.
void add_profile_uses(const Profiles& profiles, ProfileRole role, const std::vector<std::string>& names,
                      std::vector<PluginUse>& uses) {
    const PluginKind kind = role == ProfileRole::connection ? PluginKind::source : PluginKind::destination;
    for (const std::string& name : names) {
        const auto profile = profiles.of(role).find(name);
        // A name without a profile of this role adds no use.
        if (profile == profiles.of(role).end()) continue;
        const auto declared = profiles.declared(role).find(name);
        const std::optional<std::uint64_t> line =
            declared != profiles.declared(role).end() ? std::optional(declared->second) : std::nullopt;
        // Every target of the profile counts, not just one, so a profile with two targets of
        // different types adds two uses.
        for (const auto& [target, entry] : profile->second.targets) {
            // The `local` type is left out for destinations only; a connection of that type would
            // still be added.
            if (role == ProfileRole::destination && entry.type == "local") continue;
            const auto same = [&](const PluginUse& use) {
                return use.kind == kind && use.type == entry.type;
            };
            if (std::ranges::any_of(uses, same)) continue;
            uses.push_back(
                {line, entry.type, kind,
                 fmt::format("`type: {}` used by {} profile `{}`", entry.type, profile_role_word(role), name),
                 std::filesystem::path(profiles.file)});
        }
    }
}

template <typename Map>
std::vector<std::string> names_of(const Map& map) {
    std::vector<std::string> names;
    for (const auto& entry : map) names.push_back(entry.first);
    return names;
}

}  // namespace

void read_plugin_declarations(LoadContext& context) {
    std::vector<FilePlugins> files;
    for (const PluginDocument& document : context.documents.plugin_documents) {
        // Only files that yield a list take part in the combining; the others have had their
        // finding or had nothing to declare.
        if (auto entries = document_plugins(document, context.diagnostics))
            files.push_back({document.document->file, std::move(*entries)});
    }
    CombinedPlugins combined = combine_plugin_declarations(files, context.diagnostics);
    Project& project = context.project;
    project.plugin_dependencies = std::move(combined.dependencies);
    project.plugin_declarations_conflict = combined.conflict;

    add_profile_uses(project.profiles, ProfileRole::connection, names_of(context.profile_refs.connections),
                     project.plugin_uses);
    add_profile_uses(project.profiles, ProfileRole::destination, names_of(context.profile_refs.destinations),
                     project.plugin_uses);
    // Formats carry a file but no line, and are added without the duplicate test that profiles go
    // through.
    for (const auto& [format, use] : context.used_formats) {
        project.plugin_uses.push_back(
            {std::nullopt, format, PluginKind::format,
             fmt::format("format `{}` is used by {}{}", format, use.label,
                         format == "csv" ? " (csv is the built-in default output)" : ""),
             use.file});
    }
}

}  // namespace kiv
