/*
 * Picks the address of the registry index: the environment's value if it isn't empty, otherwise
 * the build-time base with a fixed path appended.
 */
#include "kiv-core/src/registry/registry_url.h"

#include "kiv-core/src/engine/environment.h"

#ifndef KIV_RELEASE_DOWNLOADS_URL
#error "KIV_RELEASE_DOWNLOADS_URL is set by the build"
#endif

namespace kiv {

std::string default_registry_url() {
    return std::string(KIV_RELEASE_DOWNLOADS_URL) + "/registry/packages.json";
}

std::string registry_url() { return env_non_empty("KIV_REGISTRY_URL").value_or(default_registry_url()); }

}  // namespace kiv
