#pragma once
// The minisign public key that extension artifacts must be signed with. It is fixed when the
// program is built (the CMake setting KIV_EXTENSION_SIGNING_KEY); no setting or environment
// variable replaces it.

#include <string_view>

#include "lib/base/result.h"
#include "lib/minisign/public_key.h"

namespace kiv {

// The built-in key. A build that names no key gives the refusal instead, so that no extension is
// ever accepted without one.
base::Result<minisign::PublicKey> extension_signing_key();

// The key read from a key text; the empty text, a build without a key, gives the refusal.
base::Result<minisign::PublicKey> signing_key_from_text(std::string_view key_text);

}  // namespace kiv
