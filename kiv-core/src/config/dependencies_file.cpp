/*
 * Reads the raw node tree of a dependencies document into typed records and prints those records
 * back as one line. Each record has one function that lists its keys; the same function goes to
 * record_from_node for reading and to describe_record for printing, so a key added there takes
 * effect in both. Reading runs from the document record down through plugins, extensions and
 * packages to single entries. Plugin and package entries keep their own errors in place, while a
 * failure in the extensions is passed up.
 */
#include "kiv-core/src/config/dependencies_file.h"

#include "kiv-core/src/config/key_fields.h"
#include "kiv-core/src/config/name_version.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// A version written as a plain number keeps the text the user wrote: `1.10` must not become 1.1.
NodeResult<Json> version_from_node(const Raw& node, std::uint64_t) {
    // A number without written text falls through to the general conversion, so an empty string is
    // not stored as a version.
    if (is_number(node) && !node.text.empty()) return Json(node.text);
    return deserialize_any_value(node);
}

// Only the name is required. Keys not listed here end up in `unknown` as text and line, without
// their values.
KeyFields spec_fields(PluginSpec& spec) {
    return {
        required(loosely("name", spec.name, string_field_from_node)),
        given("version", spec.version, version_from_node),
        given("github", spec.github, any_value_from_node),
        given("local", spec.local, any_value_from_node),
        given("registry", spec.registry, any_value_from_node),
        capture(spec.unknown, captured_keys),
    };
}

NodeResult<PluginSpec> plugin_spec_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<PluginSpec>(node, line, spec_fields);
}

// The order of the attempts matters. The full spec comes last, so whatever is neither a string nor
// a pair gets its error from that reader.
NodeResult<PluginShape> plugin_shape_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind == RawKind::string) return PluginShape(node.text);
    if (auto pair = parse_name_version_pair(node, line)) {
        // Reads the value again from the raw node so that a number keeps its text: `foo: 1.10`
        // gives "1.10". The result is dereferenced unchecked, which relies on version_from_node
        // having no failing path; if it ever gets one, this line needs a check first.
        pair->value = *version_from_node(node.entries.front().value, pair->line);
        return PluginShape(std::move(*pair));
    }
    auto spec = plugin_spec_from_node(node, line);
    if (!spec) return std::unexpected(spec.error());
    return PluginShape(std::move(*spec));
}

// Each item carries its own line and column and either its shape or its error, so one bad item
// does not cost the others.
NodeResult<std::vector<PluginEntry>> plugin_list_from_node(const Raw& node, std::uint64_t line) {
    return located_loose_list_from_node(node, line, plugin_shape_from_node);
}

NodeResult<std::vector<Named<Json>>> plugin_map_from_node(const Raw& node, std::uint64_t line) {
    return named_from_node(node, line, version_from_node);
}

// The result is a variant, so callers can still tell which of the two forms was written.
NodeResult<Plugins> plugins_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, plugin_list_from_node, plugin_map_from_node);
}

// A tag such as 1.0 or 2024 written unquoted is still the tag.
NodeResult<std::string> revision_from_node(const Raw& node, std::uint64_t line) {
    // Unlike a plugin version, anything but a number must pass string_from_node here, so the
    // result is plain text and not free-form JSON.
    if (is_number(node) && !node.text.empty()) return node.text;
    return string_from_node(node, line);
}

// No key is required, and combinations such as `git` together with `local` are accepted without a
// check at this level.
KeyFields package_fields(PackageEntry& entry) {
    return {
        plain("git", entry.git, string_from_node),
        plain("revision", entry.revision, revision_from_node),
        plain("local", entry.local, string_from_node),
        plain("package", entry.package, string_from_node),
    };
}

NodeResult<PackageEntry> package_entry_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<PackageEntry>(node, line, package_fields);
}

NodeResult<std::vector<Loose<PackageEntry>>> packages_from_node(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, package_entry_from_node);
}

// Every other key of an extension, sorted by key.
std::map<std::string, Json> extension_extra(const Captured& captured) {
    std::map<std::string, Json> extra;
    // When a name occurs twice among the captured values, the later one replaces the earlier.
    for (auto& value : captured_values(captured)) extra[value.name] = std::move(value.value);
    return extra;
}

// The version goes straight to string_from_node, without the exception for plain numbers that
// revision_from_node makes.
KeyFields extension_fields(ExtensionEntry& entry) {
    return {
        required(strict("name", entry.name, string_from_node)),
        required(strict("version", entry.version, string_from_node)),
        capture(entry.extra, extension_extra),
    };
}

NodeResult<ExtensionEntry> extension_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<ExtensionEntry>(node, line, extension_fields);
}

NodeResult<std::vector<ExtensionEntry>> extensions_from_node(const Raw& node, std::uint64_t line) {
    return list_from_node(node, line, extension_from_node);
}

// The extensions are read strictly: one bad entry fails the document.
KeyFields dependencies_fields(DependenciesFile& file) {
    // `extensions` is a bare vector, so only for `plugins` and `packages` can a caller see that
    // the key was not given.
    return {
        plain("plugins", file.plugins, plugins_from_node),
        strict("extensions", file.extensions, extensions_from_node),
        given("packages", file.packages, packages_from_node),
    };
}

KeyFields plugins_key_fields(PluginsKey& key) { return {plain("plugins", key.plugins, plugins_from_node)}; }

}  // namespace

// A successful result may still hold kept errors inside `plugins` and `packages`; callers have to
// look at those entries themselves.
NodeResult<DependenciesFile> dependencies_file_from_node(const Raw& root, std::uint64_t line) {
    return record_from_node<DependenciesFile>(root, line, dependencies_fields);
}

NodeResult<PluginsKey> plugins_key_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<PluginsKey>(node, line, plugins_key_fields);
}

std::string describe(const PluginSpec& spec) { return describe_record(spec, spec_fields); }

std::string describe(const PluginShape& shape) {
    return std::visit([](const auto& value) { return describe(value); }, shape);
}

std::string describe(const PackageEntry& entry) { return describe_record(entry, package_fields); }
std::string describe(const ExtensionEntry& entry) { return describe_record(entry, extension_fields); }
std::string describe(const DependenciesFile& file) { return describe_record(file, dependencies_fields); }
std::string describe(const PluginsKey& key) { return describe_record(key, plugins_key_fields); }

}  // namespace kiv
