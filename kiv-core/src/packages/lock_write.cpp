// The text of kiv.lock: the header line, then the lock as a block-style document in a fixed
// order, every map by byte order of its keys and every empty part left out.

#include <string>

#include "kiv-core/src/packages/lock_file.h"
#include "lib/yaml/emitter.h"
#include "lib/yaml/node.h"
#include "lib/yaml/scalar.h"

namespace kiv {

namespace {

using yaml::add_entry;
using yaml::map_node;

// One checksum under the empty key alone stays the single scalar it was read from.
yaml::Node checksums_node(const Checksums& checksums) {
    if (checksums.size() == 1 && checksums.begin()->first.empty())
        return yaml::string_scalar(checksums.begin()->second);
    yaml::Node node = map_node();
    for (const auto& [platform, checksum] : checksums)
        add_entry(node, platform, yaml::string_scalar(checksum));
    return node;
}

yaml::Node plugin_node(const LockedPlugin& plugin) {
    yaml::Node node = map_node();
    add_entry(node, "version", yaml::string_scalar(semver::version_text(plugin.version)));
    add_entry(node, "sha256", checksums_node(plugin.sha256));
    if (plugin.from) add_entry(node, "from", yaml::string_scalar(*plugin.from));
    if (!plugin.provides.empty()) {
        yaml::Node provides;
        provides.kind = yaml::Kind::list;
        for (const PluginId& id : plugin.provides)
            provides.items.push_back(yaml::string_scalar(plugin_id_text(id)));
        add_entry(node, "provides", std::move(provides));
    }
    return node;
}

yaml::Node package_node(const LockedPackage& package) {
    yaml::Node node = map_node();
    add_entry(node, "git", yaml::string_scalar(package.git));
    add_entry(node, "revision", yaml::string_scalar(package.revision));
    add_entry(node, "commit", yaml::string_scalar(package.commit));
    return node;
}

template <typename T, typename Write>
void add_section(yaml::Node& document, std::string name, const std::map<std::string, T>& entries,
                 Write write) {
    if (entries.empty()) return;
    yaml::Node section = map_node();
    for (const auto& [key, value] : entries) add_entry(section, key, write(value));
    add_entry(document, std::move(name), std::move(section));
}

}  // namespace

base::Result<std::string> lock_text(const Lock& lock) {
    yaml::Node document = map_node();
    add_section(document, "plugins", lock.plugins, plugin_node);
    add_section(document, "packages", lock.packages, package_node);
    add_section(document, "local", lock.local, yaml::string_scalar);
    auto yaml_text = yaml::emit_block(document);
    if (!yaml_text) return std::unexpected(yaml_text.error());
    std::string text(lock_header);
    text += '\n';
    text += *yaml_text;
    return text;
}

}  // namespace kiv
