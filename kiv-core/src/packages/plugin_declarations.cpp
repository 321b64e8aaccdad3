#include "kiv-core/src/packages/plugin_declarations.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-protocol/src/wire/identity.h"
#include "lib/semver/requirement.h"
#include "lib/semver/requirement_checks.h"

namespace kiv {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view no_shape_text =
    "each `plugins` entry is a package name, `name: \"<version>\"`, or a map with `name:` and one of "
    "`github:`, "
    "`local:`, `registry:`";

const Json* given_value(const Given<Json>& field) { return field && field->value ? &*field->value : nullptr; }

bool is_owner_repo(std::string_view text) {
    const std::size_t slash = text.find('/');
    return slash != std::string_view::npos && slash > 0 && slash + 1 < text.size() &&
           text.find('/', slash + 1) == std::string_view::npos;
}

// The checks of a full entry, in their order; the reason of the first that fails.
std::variant<DeclaredPlugin, std::string> full_entry(const PluginSpec& spec) {
    DeclaredPlugin plugin;
    if (!spec.name || spec.name->empty()) return std::string("`name` must be a non-empty string");
    plugin.name = *spec.name;
    if (!spec.unknown.empty()) {
        return fmt::format("unknown key `{}`; use `name`, `version` and one of `github`, `local`, `registry`",
                           spec.unknown.front().text);
    }
    struct Key {
        const char* name;
        PluginSourceKind kind;
        const Given<Json>& field;
    };
    const Key keys[] = {{"github", PluginSourceKind::github, spec.github},
                        {"local", PluginSourceKind::local, spec.local},
                        {"registry", PluginSourceKind::registry, spec.registry}};
    const auto given = std::ranges::count_if(keys, [](const Key& key) { return key.field.has_value(); });
    if (given > 1) return std::string("give only one of `github`, `local` and `registry`");
    if (const Json* version = given_value(spec.version)) plugin.version = *version;
    for (const Key& key : keys) {
        if (!key.field) continue;
        const Json* value = given_value(key.field);
        if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
            return fmt::format("`{}` must be a non-empty string", key.name);
        plugin.source = PluginSource{key.kind, value->get<std::string>()};
    }
    if (plugin.source.kind == PluginSourceKind::local && plugin.version)
        return std::string("a `local` package has no `version`: it's used as it is");
    if (plugin.source.kind == PluginSourceKind::github && !is_owner_repo(plugin.source.value))
        return fmt::format("`github: {}` must be `owner/repo`", plugin.source.value);
    return plugin;
}

// Absent or null is any version; a number or boolean stands for its text, a list or map for none.
std::string version_text(const std::optional<Json>& version) {
    if (!version || version->is_null()) return "*";
    if (version->is_string()) return version->get<std::string>();
    if (version->is_structured()) return "";
    return version->dump();
}

struct Merged {
    PluginDeclaration declaration;
    std::vector<semver::Requirement> requirements;
    std::string first_text;
    fs::path first_file;
    bool any_version = false;
};

std::string source_text(const PluginSource& source) { return fmt_plugin_source(source).value_or(""); }

void merge_entry(std::vector<Merged>& merged, const DeclaredPlugin& entry, const fs::path& file,
                 semver::Requirement requirement, const std::string& text, Diagnostics& diagnostics) {
    auto same = std::ranges::find(merged, entry.name, [](const Merged& m) { return m.declaration.name; });
    if (same == merged.end()) {
        merged.push_back(Merged{{entry.name, entry.source, {}},
                                {std::move(requirement)},
                                text,
                                file,
                                entry.version.has_value() && !entry.version->is_null()});
        return;
    }
    if (same->declaration.source != entry.source) {
        push_error(diagnostics, DiagnosticCode::conflicting_plugin_sources, std::nullopt, std::nullopt,
                   fmt::format("plugin package `{}` is declared with two sources: {} and {}", entry.name,
                               source_text(same->declaration.source), source_text(entry.source)));
        return;
    }
    std::vector<semver::Requirement> together = same->requirements;
    together.push_back(requirement);
    if (!semver::requirements_overlap(together)) {
        push_error(diagnostics, DiagnosticCode::conflicting_plugin_constraints, std::nullopt, std::nullopt,
                   fmt::format(
                       "plugin package `{}` is declared `{}` in {} and `{}` in {}; no version satisfies both",
                       entry.name, same->first_text, same->first_file.string(), text, file.string()));
        return;
    }
    same->requirements = std::move(together);
    const bool versioned = entry.version.has_value() && !entry.version->is_null();
    // A later conflict names the first entry that asked for a version.
    if (versioned && !same->any_version) {
        same->first_text = text;
        same->first_file = file;
    }
    same->any_version = same->any_version || versioned;
}

}  // namespace

std::optional<std::string> fmt_plugin_source(const PluginSource& source) {
    switch (source.kind) {
        case PluginSourceKind::default_registry:
            return std::nullopt;
        case PluginSourceKind::registry:
            return "registry:" + source.value;
        case PluginSourceKind::github:
            return "github:" + source.value;
        case PluginSourceKind::local:
            return "local:" + source.value;
    }
    return std::nullopt;
}

std::vector<DeclaredPlugin> read_plugins_list(const std::vector<PluginEntry>& entries, const fs::path& file,
                                              Diagnostics& diagnostics) {
    std::vector<DeclaredPlugin> plugins;
    for (const PluginEntry& entry : entries) {
        if (!entry.value) {
            push_error(diagnostics, DiagnosticCode::invalid_plugin_declaration, file, entry.line,
                       std::string(no_shape_text));
            continue;
        }
        const PluginShape& shape = *entry.value;
        if (const auto* name = std::get_if<std::string>(&shape)) {
            plugins.push_back(DeclaredPlugin{*name, std::nullopt, {}, entry.line});
        } else if (const auto* pair = std::get_if<Named<Json>>(&shape)) {
            plugins.push_back(DeclaredPlugin{pair->name, pair->value, {}, entry.line});
        } else {
            const auto& spec = std::get<PluginSpec>(shape);
            auto read = full_entry(spec);
            if (auto* reason = std::get_if<std::string>(&read)) {
                push_plugin_package_error(diagnostics, file, entry.line, spec.name.value_or(""), *reason);
                continue;
            }
            auto& plugin = std::get<DeclaredPlugin>(read);
            plugin.line = entry.line;
            plugins.push_back(std::move(plugin));
        }
    }
    return plugins;
}

std::vector<DeclaredPlugin> read_plugins_map(const std::vector<Named<Json>>& entries) {
    std::vector<DeclaredPlugin> plugins;
    for (const Named<Json>& entry : entries)
        plugins.push_back(DeclaredPlugin{entry.name, entry.value, {}, entry.line});
    return plugins;
}

std::vector<PluginDeclaration> merge_plugin_declarations(const std::vector<FilePlugins>& files,
                                                         Diagnostics& diagnostics) {
    std::vector<Merged> merged;
    for (const FilePlugins& file : files) {
        for (const DeclaredPlugin& entry : file.entries) {
            if (!is_plugin_name(entry.name)) {
                push_plugin_package_error(diagnostics, file.file, entry.line, entry.name,
                                          "a package name is lowercase letters, digits and `_`");
                continue;
            }
            const std::string text = version_text(entry.version);
            auto requirement = semver::parse_requirement(text);
            if (!requirement) {
                push_error(diagnostics, DiagnosticCode::invalid_version_constraint, file.file, entry.line,
                           fmt::format("plugin package `{}`: invalid version constraint `{}`: {}", entry.name,
                                       text, requirement.error().message));
                continue;
            }
            merge_entry(merged, entry, file.file, std::move(*requirement), text, diagnostics);
        }
    }
    std::vector<PluginDeclaration> declarations;
    for (Merged& m : merged) {
        if (m.any_version)
            m.declaration.version =
                semver::requirement_text(semver::collect_version_comparators(m.requirements));
        declarations.push_back(std::move(m.declaration));
    }
    return declarations;
}

}  // namespace kiv
