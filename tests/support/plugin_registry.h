#pragma once
// Registry indexes (packages.json) written by tests: packages with their versions and one
// artifact per platform, each artifact's bytes served from a file or the fake HTTP server.
//
//     const std::string index = registry_index({{"pg", {"source/pg"}, {{"1.0.0", {{.url = url}}}}}});

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/digest/sha256.h"

namespace kiv::testing {

struct IndexArtifact {
    std::string url;
    std::optional<std::string> sha256;
    std::optional<std::string> sha256_url;
    std::string platform = "linux-x86_64";
};

struct IndexVersionEntry {
    std::string version;
    std::vector<IndexArtifact> artifacts;
};

struct IndexPackage {
    std::string name;
    std::vector<std::string> provides;  // `<kind>/<name>` texts
    std::vector<IndexVersionEntry> versions;
};

inline std::string registry_index(const std::vector<IndexPackage>& packages) {
    using Json = nlohmann::ordered_json;
    Json plugins = Json::array();
    for (const IndexPackage& package : packages) {
        Json versions = Json::array();
        for (const IndexVersionEntry& version : package.versions) {
            Json artifacts = Json::object();
            for (const IndexArtifact& artifact : version.artifacts) {
                Json entry = {{"url", artifact.url}};
                if (artifact.sha256) entry["sha256"] = *artifact.sha256;
                if (artifact.sha256_url) entry["sha256_url"] = *artifact.sha256_url;
                artifacts[artifact.platform] = std::move(entry);
            }
            versions.push_back(
                {{"version", version.version}, {"protocol", 1}, {"artifacts", std::move(artifacts)}});
        }
        plugins.push_back(
            {{"name", package.name}, {"provides", package.provides}, {"versions", std::move(versions)}});
    }
    return Json{{"schema", 2}, {"plugins", std::move(plugins)}}.dump(2);
}

inline std::string sha256_of(const std::string& bytes) { return digest::sha256_hex(bytes); }

}  // namespace kiv::testing
