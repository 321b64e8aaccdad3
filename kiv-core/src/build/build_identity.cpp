/*
 * Hands out the version and signing keys that the build passes in as macros; a build that leaves
 * one undefined stops at the `#error`.
 */
#include "kiv-core/src/build/build_identity.h"

#if !defined(KIV_VERSION) || !defined(KIV_EXTENSION_SIGNING_KEY) || !defined(KIV_RELEASE_SIGNING_KEY)
#error "KIV_VERSION, KIV_EXTENSION_SIGNING_KEY and KIV_RELEASE_SIGNING_KEY are set by the build"
#endif

namespace kiv {

std::string_view program_version() { return KIV_VERSION; }

std::string_view extension_signing_key_text() { return KIV_EXTENSION_SIGNING_KEY; }

std::string_view release_signing_key_text() { return KIV_RELEASE_SIGNING_KEY; }

}  // namespace kiv
