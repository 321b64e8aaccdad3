#include "kiv-core/src/plugins/github_releases.h"

#include <fmt/format.h>

#include "kiv-core/src/packages/github_repository.h"
#include "kiv-core/src/plugins/github_api.h"
#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/plugins/index_addresses.h"
#include "lib/http/url.h"
#include "lib/json/fields.h"

namespace kiv {

namespace {

using json::Read;
using json::Reader;

constexpr std::size_t page_size = 100;
// A listing that never ends would be read for ever: no repository that kiv installs from needs
// more than this many releases read.
constexpr std::size_t max_pages = 10;

Read<void> read_asset(Reader& reader, std::string_view address, GithubAsset& asset) {
    const json::Field fields[] = {
        json::required_field("name", asset.name),
        {"url",
         [&](Reader& r) -> Read<void> {
             auto url = r.string();
             if (!url) return std::unexpected(url.error());
             if (auto refused = refused_index_address(address, *url)) return r.fail(std::move(*refused));
             asset.url = std::move(*url);
             return {};
         },
         true},
    };
    return reader.record("struct GithubAsset", fields);
}

Read<void> read_release(Reader& reader, std::string_view address, GithubRelease& release) {
    const json::Field fields[] = {
        json::required_field("tag_name", release.tag_name),
        json::optional_field("draft", release.draft),
        {"assets",
         [&](Reader& r) {
             return r.list(
                 [&](Reader& entry) { return read_asset(entry, address, release.assets.emplace_back()); });
         }},
    };
    return reader.record("struct GithubRelease", fields);
}

}  // namespace

base::Result<std::vector<GithubRelease>> read_github_releases(std::string_view text,
                                                              std::string_view address) {
    std::vector<GithubRelease> releases;
    auto read = json::read_document(text, [&](Reader& reader) {
        return reader.list(
            [&](Reader& entry) { return read_release(entry, address, releases.emplace_back()); });
    });
    if (!read)
        return base::fail(fmt::format("{}: unexpected reply from GitHub: {}", http::masked_url(address),
                                      read.error().text()));
    return releases;
}

base::Result<std::vector<GithubRelease>> list_github_releases(std::string_view repository) {
    if (!is_github_repository(repository))
        return base::fail(fmt::format("`{}` isn't a GitHub repository: expected `owner/repo`", repository));
    const std::string api = github_api_url();
    std::vector<GithubRelease> releases;
    for (std::size_t page = 1;; ++page) {
        if (page > max_pages)
            return base::fail(
                fmt::format("GitHub lists {} releases or more of {}; kiv reads no more than that",
                            max_pages * page_size, repository));
        const std::string address =
            fmt::format("{}/repos/{}/releases?per_page={}&page={}", api, repository, page_size, page);
        auto body = http_download(address);
        if (!body) return std::unexpected(body.error());
        auto listed = read_github_releases(*body, address);
        if (!listed) return std::unexpected(listed.error());
        const std::size_t count = listed->size();
        releases.insert(releases.end(), std::make_move_iterator(listed->begin()),
                        std::make_move_iterator(listed->end()));
        if (count < page_size) return releases;
    }
}

}  // namespace kiv
