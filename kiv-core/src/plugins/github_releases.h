#pragma once
// The releases of a GitHub repository, as the REST API lists them page by page.

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace kiv {

struct GithubAsset {
    std::string name;
    std::string url;  // the API address of the file, which gives its bytes

    bool operator==(const GithubAsset&) const = default;
};

struct GithubRelease {
    std::string tag_name;
    bool draft = false;
    std::vector<GithubAsset> assets;

    bool operator==(const GithubRelease&) const = default;
};

// One page of the listing, read from `address`: a JSON array of releases whose other members are
// skipped. An asset's `url` must be an address that an index from the web may name
// (`refused_index_address`). Fails with "{address}: unexpected reply from GitHub: {fault}".
base::Result<std::vector<GithubRelease>> read_github_releases(std::string_view text,
                                                              std::string_view address);

// Every release of the repository `owner/repo` (`is_github_repository`), in the order the API
// lists them: "{github_api_url}/repos/{repository}/releases?per_page=100&page={n}" from page 1
// on, until a page holds fewer than 100, and no further than page 10: "GitHub lists 1000 releases
// or more of {repository}; kiv reads no more than that". A failed transfer gives its message
// unchanged, and nothing read before it.
base::Result<std::vector<GithubRelease>> list_github_releases(std::string_view repository);

}  // namespace kiv
