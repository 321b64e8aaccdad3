#pragma once
// The record of dependencies.yml (or packages.yml): plugin packages, extensions, source packages.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"

namespace kiv {

struct PluginSpec {
    Loose<std::string> name;
    Given<nlohmann::ordered_json> version;
    Given<nlohmann::ordered_json> github;
    Given<nlohmann::ordered_json> local;
    Given<nlohmann::ordered_json> registry;
    std::vector<CapturedKey> unknown;
};

// A bare name, a `name: version` pair, or a full spec.
using PluginShape = std::variant<std::string, Named<nlohmann::ordered_json>, PluginSpec>;
// At the item's line and column; an item of no shape keeps the error of the full map form.
using PluginEntry = Located<Loose<PluginShape>>;
// A list of entries, or a map of package names to version requirements.
using Plugins = OneOf<std::vector<PluginEntry>, std::vector<Named<nlohmann::ordered_json>>>;

struct PackageEntry {
    Plain<std::string> git;
    Plain<std::string> revision;  // a plain number keeps its written text: `revision: 1.0`
    Plain<std::string> local;
    Plain<std::string> package;
};

struct ExtensionEntry {
    std::string name;
    std::string version;
    std::map<std::string, nlohmann::ordered_json> extra;  // every other key, sorted by key
};

struct DependenciesFile {
    Plain<Plugins> plugins;
    std::vector<ExtensionEntry> extensions;            // empty when the key is missing
    Given<std::vector<Loose<PackageEntry>>> packages;  // with the line of `packages:`
};

struct PluginsKey {
    Plain<Plugins> plugins;
};

NodeResult<DependenciesFile> dependencies_file_from_node(const Raw& root, std::uint64_t line);
NodeResult<PluginsKey> plugins_key_from_node(const Raw& node, std::uint64_t line);

std::string describe(const DependenciesFile& file);
std::string describe(const PluginsKey& key);
std::string describe(const PluginSpec& spec);
std::string describe(const PluginShape& shape);
std::string describe(const PackageEntry& entry);
std::string describe(const ExtensionEntry& entry);

}  // namespace kiv
