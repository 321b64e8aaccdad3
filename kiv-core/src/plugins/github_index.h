#pragma once
// A GitHub repository's releases as the index of one plugin package, so that choosing and
// installing a version works as for a registry package.
//
// What is read (`<name>` the package, `<version>` a semantic version, `<platform>` a platform key):
// - tags `<name>-v<version>`, `v<version>` or `<version>`; drafts and other tags are passed over;
// - assets `kiv-plugin-<name>-<version>-<platform>` (the package's executable) or
//   `kiv-<kind>-<name>-<version>-<platform>` (a single plugin's), ending in ".tar.gz", ".tgz",
//   ".exe" or nothing; the platform holds no ".";
// - `<asset>.sha256` beside an asset, which gives its checksum.

#include <string_view>
#include <vector>

#include "kiv-core/src/plugins/github_releases.h"
#include "kiv-core/src/plugins/plugin_index.h"

namespace kiv {

// Schema 2 and one package: the name asked for, the description "from github.com/{repository}",
// the plugin of the single-plugin assets when exactly one kind and name were seen, and one
// version (protocol 1) per release with usable assets, in release order. Each artifact keeps the
// asset's name beside its API address. Fails with "no release of github.com/{repository} has a
// `kiv-plugin-{name}-<version>-<platform>` asset for any platform" when no release has one.
base::Result<Index> github_package_index(const std::vector<GithubRelease>& releases,
                                         std::string_view package_name, std::string_view repository);

// The same for the repository's releases as `list_github_releases` gives them.
base::Result<Index> fetch_github_index(std::string_view repository, std::string_view package_name);

}  // namespace kiv
