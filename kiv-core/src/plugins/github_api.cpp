#include "kiv-core/src/plugins/github_api.h"

#include "kiv-core/src/target/environment.h"

#ifndef KIV_GITHUB_API_DEFAULT_URL
#error "KIV_GITHUB_API_DEFAULT_URL is set by the build"
#endif
#ifndef KIV_GITHUB_WEB_URL
#error "KIV_GITHUB_WEB_URL is set by the build"
#endif

namespace kiv {

std::string github_api_url() {
    std::string url = env_non_empty("KIV_GITHUB_API_URL").value_or(KIV_GITHUB_API_DEFAULT_URL);
    while (url.ends_with('/')) url.pop_back();
    return url;
}

std::string_view github_web_url() { return KIV_GITHUB_WEB_URL; }

std::string_view github_web_host() {
    std::string_view host = github_web_url();
    if (const std::size_t marker = host.find("://"); marker != std::string_view::npos)
        host.remove_prefix(marker + 3);
    while (host.ends_with('/')) host.remove_suffix(1);
    return host;
}

GithubHeaders github_headers(std::string_view address, std::string_view api_url, std::string_view web_url,
                             std::string_view token) {
    const bool on_api = address.starts_with(api_url) && address.substr(api_url.size()).starts_with('/');
    if (!on_api && !address.starts_with(web_url)) return {};
    GithubHeaders github;
    const bool asset = address.find("/releases/assets/") != std::string_view::npos;
    github.headers.push_back({"Accept", asset ? "application/octet-stream" : "application/vnd.github+json"});
    if (!token.empty()) github.credentials.push_back({"Authorization", "Bearer " + std::string(token)});
    return github;
}

}  // namespace kiv
