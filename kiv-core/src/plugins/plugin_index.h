#pragma once
// The plugin registry's index, packages.json: every plugin package with its published versions
// and one artifact per platform.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace kiv {

struct Artifact {
    std::string url;
    std::string sha256;  // empty when none is given
    std::optional<std::string> sha256_url;
    // A GitHub release asset's own name: its `url` is an API address, which shows no file ending.
    std::optional<std::string> file_name;

    bool operator==(const Artifact&) const = default;
};

// The name whose ending tells an archive from a bare executable: the file name when the artifact
// has one, else its address.
inline const std::string& artifact_file_name(const Artifact& artifact) {
    return artifact.file_name ? *artifact.file_name : artifact.url;
}

struct IndexVersion {
    semver::Version version;
    std::uint32_t protocol = 0;
    std::map<std::string, Artifact> artifacts;  // by platform key

    bool operator==(const IndexVersion&) const = default;
};

struct RegistryPackage {
    std::string name;
    std::string description;
    // As written; a single-plugin package that names only its `kind` provides the plugin of
    // that kind with its own name.
    std::vector<PluginId> provides;
    std::vector<IndexVersion> versions;

    bool operator==(const RegistryPackage&) const = default;
};

struct Index {
    std::vector<RegistryPackage> plugins;
    std::uint32_t schema = 0;
};

// The document read strictly: any fault (a missing or repeated member, a wrong type, a bad
// version or plugin id, an address the index may not name (`refused_index_address`), text after
// the document) refuses the whole index with "the plugin registry at {location} isn't a valid
// index: {fault} at line L column C". Unknown members are skipped.
base::Result<Index> parse_plugin_index(std::string_view text, std::string_view location);

// The index at a web address, a `file://` address or a path (`http_download`), read anew at
// every call; a failed transfer gives its message unchanged.
base::Result<Index> fetch_plugin_index(std::string_view location);

// The index at `registry_url`.
base::Result<Index> load_default_registry_index();

}  // namespace kiv
