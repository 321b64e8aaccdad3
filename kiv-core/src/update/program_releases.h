#pragma once
// The program's own releases on GitHub, each with the version its tag names, oldest first.

#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/plugins/github_releases.h"
#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace kiv {

struct ProgramRelease {
    std::string tag_name;  // as published
    std::vector<GithubAsset> assets;
    semver::Version version;  // the tag without its leading `v`s
};

// The releases that are no drafts and whose tag, every leading `v` removed, is a semantic
// version (a plugin's tag such as duckdb-v1.0.0 is not), sorted by `compare_versions`, equal
// ones in the order given.
std::vector<ProgramRelease> program_releases(const std::vector<GithubRelease>& releases);

// The same of every release of the repository (owner/name); the listing's error unchanged.
base::Result<std::vector<ProgramRelease>> list_program_releases(std::string_view repository);

// The text with every leading `v` removed.
std::string_view without_leading_v(std::string_view text);

}  // namespace kiv
