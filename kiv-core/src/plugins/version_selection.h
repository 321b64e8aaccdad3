#pragma once
// Which published version of a registry package to install.

#include "kiv-core/src/plugins/plugin_index.h"
#include "lib/semver/requirement.h"

namespace kiv {

// Among the versions that this program can speak to (`protocol` 0 or 1) and that have an artifact
// for `platform_key`: the greatest by `compare_versions` that meets the requirement; when none
// does, the greatest pre-release whose release form (the same numbers, nothing after them) meets
// it, so that a range in which only pre-releases are published can still be installed. Equal
// versions: the one listed later. Null when there is none.
const IndexVersion* select_plugin_version(const RegistryPackage& package,
                                          const semver::Requirement& requirement);

// The first version equal to `version` in every part, build metadata included, whatever its
// protocol and artifacts; null when there is none.
const IndexVersion* find_index_version(const RegistryPackage& package, const semver::Version& version);

}  // namespace kiv
