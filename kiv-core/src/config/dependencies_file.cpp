#include "kiv-core/src/config/dependencies_file.h"

#include "kiv-core/src/config/name_version.h"
#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view dependencies_keys[] = {"plugins", "extensions", "packages"};
constexpr std::string_view plugins_keys[] = {"plugins"};
constexpr std::string_view spec_keys[] = {"name", "version", "github", "local", "registry", "$unknown"};
constexpr std::string_view package_keys[] = {"git", "revision", "local", "package"};
constexpr std::string_view extension_keys[] = {"name", "version", "$unknown"};

// A version written as a plain number keeps the text the user wrote: `1.10` must not become 1.1.
NodeResult<Json> version_from_node(const Raw& node, std::uint64_t) {
    if (is_number(node) && !node.text.empty()) return Json(node.text);
    return deserialize_any_value(node);
}

NodeResult<PluginSpec> plugin_spec_from_node(const Raw& node, std::uint64_t line) {
    PluginSpec spec;
    std::optional<Loose<std::string>> name;
    auto read = read_record(node, line, spec_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key)
            spec.unknown = captured_keys(field.captured);
        else if (field.key == "name")
            name = loose(field.node(), field.line, string_from_node);
        else if (field.key == "version")
            spec.version = field_from_node(field.node(), field.line, version_from_node);
        else if (field.key == "github")
            spec.github = field_from_node(field.node(), field.line, any_value_from_node);
        else if (field.key == "local")
            spec.local = field_from_node(field.node(), field.line, any_value_from_node);
        else if (field.key == "registry")
            spec.registry = field_from_node(field.node(), field.line, any_value_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (!name) return std::unexpected(record_error(node, missing_field("name")));
    spec.name = std::move(*name);
    return spec;
}

NodeResult<PluginShape> plugin_shape_from_node(const Raw& node, std::uint64_t line) {
    if (node.kind == RawKind::string) return PluginShape(node.text);
    if (auto pair = parse_name_version_pair(node, line)) {
        pair->value = *version_from_node(node.entries.front().value, pair->line);
        return PluginShape(std::move(*pair));
    }
    auto spec = plugin_spec_from_node(node, line);
    if (!spec) return std::unexpected(spec.error());
    return PluginShape(std::move(*spec));
}

NodeResult<std::vector<PluginEntry>> plugin_list_from_node(const Raw& node, std::uint64_t line) {
    return located_loose_list_from_node(node, line, plugin_shape_from_node);
}

NodeResult<std::vector<Named<Json>>> plugin_map_from_node(const Raw& node, std::uint64_t line) {
    return named_from_node(node, line, version_from_node);
}

NodeResult<Plugins> plugins_from_node(const Raw& node, std::uint64_t line) {
    return one_of(node, line, plugin_list_from_node, plugin_map_from_node);
}

NodeResult<PackageEntry> package_entry_from_node(const Raw& node, std::uint64_t line) {
    PackageEntry entry;
    auto read = read_record(node, line, package_keys, [&](const Field& field) -> NodeResult<void> {
        auto text = plain_from_node(field.node(), field.line, string_from_node);
        if (field.key == "git")
            entry.git = std::move(text);
        else if (field.key == "revision")
            entry.revision = std::move(text);
        else if (field.key == "local")
            entry.local = std::move(text);
        else if (field.key == "package")
            entry.package = std::move(text);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return entry;
}

NodeResult<std::vector<Loose<PackageEntry>>> packages_from_node(const Raw& node, std::uint64_t line) {
    return loose_list_from_node(node, line, package_entry_from_node);
}

NodeResult<ExtensionEntry> extension_from_node(const Raw& node, std::uint64_t line) {
    ExtensionEntry entry;
    std::optional<std::string> name;
    std::optional<std::string> version;
    auto read = read_record(node, line, extension_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == "name") return assign(name, string_from_node(field.node(), field.line));
        if (field.key == "version") return assign(version, string_from_node(field.node(), field.line));
        for (auto& extra : captured_values(field.captured)) entry.extra[extra.name] = std::move(extra.value);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (!name) return std::unexpected(record_error(node, missing_field("name")));
    if (!version) return std::unexpected(record_error(node, missing_field("version")));
    entry.name = std::move(*name);
    entry.version = std::move(*version);
    return entry;
}

}  // namespace

NodeResult<DependenciesFile> dependencies_file_from_node(const Raw& root, std::uint64_t line) {
    DependenciesFile file;
    auto read = read_record(root, line, dependencies_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == "plugins")
            file.plugins = plain_from_node(field.node(), field.line, plugins_from_node);
        else if (field.key == "packages")
            file.packages = plain_from_node(field.node(), field.line, packages_from_node);
        else if (field.key == "extensions") {
            return assign(file.extensions, list_from_node(field.node(), field.line, extension_from_node));
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return file;
}

NodeResult<PluginsKey> plugins_key_from_node(const Raw& node, std::uint64_t line) {
    PluginsKey key;
    auto read = read_record(node, line, plugins_keys, [&](const Field& field) -> NodeResult<void> {
        key.plugins = plain_from_node(field.node(), field.line, plugins_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return key;
}

std::string describe(const PluginSpec& spec) {
    RecordText text;
    text.add_value("name", spec.name);
    text.add("version", spec.version);
    text.add("github", spec.github);
    text.add("local", spec.local);
    text.add("registry", spec.registry);
    text.add_list("$unknown", spec.unknown);
    return text.done();
}

std::string describe(const PluginShape& shape) {
    return std::visit([](const auto& value) { return describe(value); }, shape);
}

std::string describe(const PackageEntry& entry) {
    RecordText text;
    text.add("git", entry.git);
    text.add("revision", entry.revision);
    text.add("local", entry.local);
    text.add("package", entry.package);
    return text.done();
}

std::string describe(const ExtensionEntry& entry) {
    RecordText text;
    text.add_value("name", entry.name);
    text.add_value("version", entry.version);
    for (const auto& [key, value] : entry.extra) text.add_value(key, value);
    return text.done();
}

std::string describe(const DependenciesFile& file) {
    RecordText text;
    text.add("plugins", file.plugins);
    text.add_value("extensions", file.extensions);
    text.add("packages", file.packages);
    return text.done();
}

std::string describe(const PluginsKey& key) {
    RecordText text;
    text.add("plugins", key.plugins);
    return text.done();
}

}  // namespace kiv
