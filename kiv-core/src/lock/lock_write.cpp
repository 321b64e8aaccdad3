// The text of kiv.lock: the header line, then the lock as a block-style document in a fixed
// order, every map by byte order of its keys and every empty part left out.

#include <string>

#include "kiv-core/src/lock/lock_file.h"
#include "lib/yaml/emitter.h"
#include "lib/yaml/node.h"

namespace kiv {

namespace {

// The kind is set to string even for text that looks like a number, such as a revision `1234`.
yaml::Node text_node(std::string text) {
    yaml::Node node;
    node.kind = yaml::Kind::string;
    node.text = std::move(text);
    return node;
}

yaml::Node map_node() {
    yaml::Node node;
    node.kind = yaml::Kind::map;
    return node;
}

// Appends without looking for an equal key, so the order of the calls is the order in the
// document, and a caller must not add a key twice.
void add(yaml::Node& map, std::string key, yaml::Node value) {
    map.entries.push_back(yaml::Entry{yaml::Key{std::move(key), 0}, std::move(value)});
}

// One checksum under the empty key alone stays the single scalar it was read from.
yaml::Node checksums_node(const Checksums& checksums) {
    // The size test must come first: an empty map has no first entry to look at. Two or more
    // checksums become a map, whatever their keys.
    if (checksums.size() == 1 && checksums.begin()->first.empty())
        return text_node(checksums.begin()->second);
    yaml::Node node = map_node();
    for (const auto& [platform, checksum] : checksums) add(node, platform, text_node(checksum));
    return node;
}

// The order of the `add` calls fixes the field order. `version` and `sha256` are written for each
// plugin, the other two only when present.
yaml::Node plugin_node(const LockedPlugin& plugin) {
    yaml::Node node = map_node();
    add(node, "version", text_node(semver::version_text(plugin.version)));
    add(node, "sha256", checksums_node(plugin.sha256));
    if (plugin.from) add(node, "from", text_node(*plugin.from));
    if (!plugin.provides.empty()) {
        yaml::Node provides;
        provides.kind = yaml::Kind::list;
        for (const PluginId& id : plugin.provides) provides.items.push_back(text_node(plugin_id_text(id)));
        add(node, "provides", std::move(provides));
    }
    return node;
}

yaml::Node package_node(const LockedPackage& package) {
    yaml::Node node = map_node();
    add(node, "git", text_node(package.git));
    add(node, "revision", text_node(package.revision));
    add(node, "commit", text_node(package.commit));
    return node;
}

// `write` turns one value into its node, which lets the three sections share this code. `std::map`
// iterates in key order, so the order of insertion doesn't show in the text.
template <typename T, typename Write>
void add_section(yaml::Node& document, std::string name, const std::map<std::string, T>& entries,
                 Write write) {
    if (entries.empty()) return;
    yaml::Node section = map_node();
    for (const auto& [key, value] : entries) add(section, key, write(value));
    add(document, std::move(name), std::move(section));
}

}  // namespace

base::Result<std::string> lock_text(const Lock& lock) {
    yaml::Node document = map_node();
    add_section(document, "plugins", lock.plugins, plugin_node);
    add_section(document, "packages", lock.packages, package_node);
    // Local entries are plain text, so `text_node` itself serves as their writer.
    add_section(document, "local", lock.local, text_node);
    auto yaml_text = yaml::emit_block(document);
    // The header is joined on only after the emitter has succeeded, so a failure returns its error
    // and no partial text.
    if (!yaml_text) return std::unexpected(yaml_text.error());
    std::string text(lock_header);
    text += '\n';
    text += *yaml_text;
    return text;
}

}  // namespace kiv
