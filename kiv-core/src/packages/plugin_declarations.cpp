/*
 * Turns the `plugins` entries of several files into one source and one version requirement for
 * each plugin package. read_plugins_list comes first and checks the shape of one file's entries;
 * combine_plugin_declarations then parses the versions, groups the entries by package name and
 * settles each group. A faulty entry is reported to the Diagnostics passed in and dropped, so the
 * rest are still read. The `conflict` flag is set when accepted entries disagree, not when an
 * entry is faulty.
 */
#include "kiv-core/src/packages/plugin_declarations.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "kiv-core/src/packages/github_repository.h"
#include "kiv-core/src/packages/registry_url.h"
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

// Gives null both for an absent field and for one without a value; where the difference matters,
// full_entry tests the field itself.
const Json* given_value(const Given<Json>& field) { return field && field->value ? &*field->value : nullptr; }

// The checks of a full entry, in their order; the reason of the first that fails.
std::variant<DeclaredPlugin, std::string> full_entry(const PluginSpec& spec) {
    DeclaredPlugin plugin;
    if (!spec.name || spec.name->empty()) return std::string("`name` must be a non-empty string");
    plugin.name = *spec.name;
    // Only the first unknown key is named, though there may be more.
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
    // Presence alone counts, before a value is looked at, so two source keys are refused even if
    // one of them holds a bad value.
    const auto given = std::ranges::count_if(keys, [](const Key& key) { return key.field.has_value(); });
    if (given > 1) return std::string("give only one of `github`, `local` and `registry`");
    if (const Json* version = given_value(spec.version)) plugin.version = *version;
    // At most one key is present by now, so the source is set once at most; without one,
    // plugin.source keeps its initial value. The checks after the loop depend on the kind set
    // here.
    for (const Key& key : keys) {
        if (!key.field) continue;
        const Json* value = given_value(key.field);
        if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
            return fmt::format("`{}` must be a non-empty string", key.name);
        plugin.source = PluginSource{key.kind, value->get<std::string>()};
    }
    if (plugin.source.kind == PluginSourceKind::local && plugin.version)
        return std::string("a `local` package has no `version`: it's used as it is");
    if (plugin.source.kind == PluginSourceKind::github && !is_github_repository(plugin.source.value))
        return fmt::format("`github: {}` must be `owner/repo`", plugin.source.value);
    if (plugin.source.kind == PluginSourceKind::registry &&
        !is_accepted_registry_address(plugin.source.value))
        return fmt::format("`registry: {}` must be an https address or a local path", plugin.source.value);
    return plugin;
}

// Absent or null is any version; a number or boolean stands for its text, a list or map for none.
std::string version_text(const std::optional<Json>& version) {
    if (!version || version->is_null()) return "*";
    // A string must not go through dump, which would put quotation marks round it.
    if (version->is_string()) return version->get<std::string>();
    if (version->is_structured()) return "";
    return version->dump();
}

// One accepted entry with the document that holds it.
struct Declaration {
    PluginSource source;
    semver::Requirement requirement;
    std::string version;  // the requirement as written
    fs::path file;
};

// The empty text is for the default registry, which has no written form; combined_source calls
// this only with other sources.
std::string source_text(const PluginSource& source) { return fmt_plugin_source(source).value_or(""); }

// The first source other than the default; a later one that differs is a conflict.
std::optional<PluginSource> combined_source(const std::string& name,
                                            const std::vector<Declaration>& declarations,
                                            Diagnostics& diagnostics) {
    // Starts as the default registry, which gives way to any named source. The declarations
    // default, `github:a/b`, default, `github:a/b` give `github:a/b`; a further `local:x` would be
    // a conflict. If none names a source, the default is returned.
    PluginSource source;
    for (const Declaration& declaration : declarations) {
        if (declaration.source.kind == PluginSourceKind::default_registry) continue;
        if (source.kind == PluginSourceKind::default_registry) {
            source = declaration.source;
            continue;
        }
        if (declaration.source == source) continue;
        push_error(diagnostics, DiagnosticCode::conflicting_plugin_sources, declaration.file, std::nullopt,
                   fmt::format("plugin package `{}` is declared with two sources: {} and {}", name,
                               source_text(source), source_text(declaration.source)));
        // The first conflict ends the search, so a package gets one such error however many
        // sources it has.
        return std::nullopt;
    }
    return source;
}

// Every pair that no one version meets, named in declaration order.
void report_constraint_conflicts(const std::string& name, const std::vector<Declaration>& declarations,
                                 Diagnostics& diagnostics) {
    // Starting j after i takes each pair once. With `>=2`, `<1` and `<3`, only the first two are
    // reported, as the third overlaps both.
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        for (std::size_t j = i + 1; j < declarations.size(); ++j) {
            const Declaration& first = declarations[i];
            const Declaration& second = declarations[j];
            const semver::Requirement pair[] = {first.requirement, second.requirement};
            if (semver::requirements_overlap(pair)) continue;
            // The error is filed under the later declaration's file and has no line, as a
            // Declaration keeps none.
            push_error(
                diagnostics, DiagnosticCode::conflicting_plugin_constraints, second.file, std::nullopt,
                fmt::format(
                    "plugin package `{}` is declared `{}` in {} and `{}` in {}; no version satisfies both",
                    name, first.version, first.file.generic_string(), second.version,
                    second.file.generic_string()));
        }
    }
}

// Comparing with the last file is enough to drop repeats, because combine_plugin_declarations adds
// the declarations file by file: two from `a.yml` and one from `b.yml` give `a.yml`, `b.yml`.
std::vector<fs::path> declaring_files(const std::vector<Declaration>& declarations) {
    std::vector<fs::path> files;
    for (const Declaration& declaration : declarations)
        if (files.empty() || files.back() != declaration.file) files.push_back(declaration.file);
    return files;
}

}  // namespace

// The prefix keeps sources with the same value apart, such as `local:x` and `registry:x`. The
// default registry gives nullopt, so callers must handle having no text.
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

bool is_plugin_declaration_code(DiagnosticCode code) {
    switch (code) {
        case DiagnosticCode::invalid_plugin_declaration:
        case DiagnosticCode::invalid_version_constraint:
        case DiagnosticCode::conflicting_plugin_constraints:
        case DiagnosticCode::conflicting_plugin_sources:
        case DiagnosticCode::moved_plugin_declaration:
            return true;
        // A new code for plugin declarations has to be added to the list above, or it is answered
        // with false here.
        default:
            return false;
    }
}

// Keeps the order of the entries. The two short forms are passed on with their name and version
// unchecked; combine_plugin_declarations tests both later.
std::vector<DeclaredPlugin> read_plugins_list(const std::vector<PluginEntry>& entries, const fs::path& file,
                                              Diagnostics& diagnostics) {
    std::vector<DeclaredPlugin> plugins;
    for (const PluginEntry& entry : entries) {
        // An entry without a value fits none of the accepted shapes, so there is no name to
        // report, only the line.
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
            // full_entry sees only the spec, so the line is added here; later errors about the
            // name or version need it.
            plugin.line = entry.line;
            plugins.push_back(std::move(plugin));
        }
    }
    return plugins;
}

CombinedPlugins combine_plugin_declarations(const std::vector<FilePlugins>& files, Diagnostics& diagnostics) {
    // The sorted map makes conflicts and dependencies come out by package name, whatever the order
    // of the files. Within one package the declarations keep file order, which decides what is
    // called first and second in a message.
    std::map<std::string, std::vector<Declaration>> packages;
    for (const FilePlugins& file : files) {
        for (const DeclaredPlugin& entry : file.entries) {
            if (!is_plugin_name(entry.name)) {
                push_plugin_package_error(diagnostics, file.file, entry.line, entry.name,
                                          "a package name is lowercase letters, digits and `_`");
                continue;
            }
            std::string text = version_text(entry.version);
            auto requirement = semver::parse_requirement(text);
            // An entry whose version can't be parsed is left out of its group, so it neither
            // narrows the result nor sets `conflict`.
            if (!requirement) {
                push_error(diagnostics, DiagnosticCode::invalid_version_constraint, file.file, entry.line,
                           fmt::format("plugin package `{}`: invalid version constraint `{}`: {}", entry.name,
                                       text, requirement.error().message));
                continue;
            }
            packages[entry.name].push_back(
                {entry.source, std::move(*requirement), std::move(text), file.file});
        }
    }
    CombinedPlugins combined;
    for (const auto& [name, declarations] : packages) {
        // The source is settled before the versions; a package with two sources is skipped, so its
        // version conflicts aren't reported in the same run.
        const std::optional<PluginSource> source = combined_source(name, declarations, diagnostics);
        if (!source) {
            combined.conflict = true;
            continue;
        }
        std::vector<semver::Requirement> requirements;
        for (const Declaration& declaration : declarations) requirements.push_back(declaration.requirement);
        // All requirements are tested together first; pairs are compared only after that fails, to
        // name the declarations that clash.
        if (!semver::requirements_overlap(requirements)) {
            report_constraint_conflicts(name, declarations, diagnostics);
            combined.conflict = true;
            continue;
        }
        // The comparators of all declarations go into one requirement: with `>=1.0` in one file
        // and `<2.0` in another, both bounds hold, and both files are listed as declaring the
        // package.
        combined.dependencies.push_back(
            {*source, name, semver::requirement_text(semver::collect_version_comparators(requirements)),
             declaring_files(declarations)});
    }
    return combined;
}

}  // namespace kiv
