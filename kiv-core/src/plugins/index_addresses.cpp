/*
 * Applies two checks in turn: one on the address alone, then one that also weighs where the index
 * came from.
 */
#include "kiv-core/src/plugins/index_addresses.h"

#include <fmt/format.h>

#include "kiv-core/src/packages/registry_url.h"
#include "kiv-core/src/plugins/http_download.h"
#include "lib/http/url.h"

namespace kiv {

std::optional<std::string> refused_index_address(std::string_view index_location, std::string_view address) {
    if (!is_accepted_registry_address(address))
        return fmt::format("`{}` must be an https address (plain http only on this machine)",
                           http::masked_url(address));
    // Local paths pass the first check, so an index from the web needs this second one.
    if (is_web_address(index_location) && !is_web_address(address))
        return fmt::format("`{}` is a local path, which only an index on this machine may name", address);
    return std::nullopt;
}

}  // namespace kiv
