#include "kiv-core/src/packages/registry_url.h"

#include "kiv-core/src/target/environment.h"
#include "lib/http/url.h"
#include "lib/text/ascii.h"

#ifndef KIV_RELEASE_DOWNLOADS_URL
#error "KIV_RELEASE_DOWNLOADS_URL is set by the build"
#endif

namespace kiv {

std::string default_registry_url() {
    std::string url = KIV_RELEASE_DOWNLOADS_URL;
    url += "/registry/packages.json";
    return url;
}

bool is_accepted_registry_address(std::string_view address) {
    const std::size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return true;
    const std::string_view scheme = address.substr(0, scheme_end);
    if (text::equals_ascii_lower(scheme, "https") || text::equals_ascii_lower(scheme, "file")) return true;
    if (!text::equals_ascii_lower(scheme, "http")) return false;
    const auto host = http::url_host(address);
    return host && http::is_loopback_host(*host);
}

std::string registry_url() { return env_non_empty("KIV_REGISTRY_URL").value_or(default_registry_url()); }

}  // namespace kiv
