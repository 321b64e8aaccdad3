#pragma once
// Where GitHub is: the REST API that release listings use (a setting), the web site (a build
// setting), and the headers that a request to either carries.

#include <string>
#include <string_view>
#include <vector>

#include "lib/http/get.h"

namespace kiv {

// KIV_GITHUB_API_URL when set, valid UTF-8 and not empty, else the public API; every "/" at the
// end removed.
std::string github_api_url();

// GitHub's web site with its trailing "/": https://github.com/ unless the build says otherwise.
std::string_view github_web_url();

// The web site's host name, as release sources name a repository: github.com/owner/repo.
std::string_view github_web_host();

struct GithubHeaders {
    std::vector<http::Header> headers;
    std::vector<http::Header> credentials;
};

// For an address that begins with `web_url`, or with `api_url` followed by "/": `Accept` (raw
// bytes for a release asset, whose address holds "/releases/assets/", else GitHub's JSON) and,
// when `token` is not empty, `Authorization: Bearer {token}` as a credential. Nothing for every
// other address, so that a token never goes anywhere but GitHub.
GithubHeaders github_headers(std::string_view address, std::string_view api_url, std::string_view web_url,
                             std::string_view token);

}  // namespace kiv
