#pragma once
// The minisign public keys that downloaded programs must be signed with: one for extension
// artifacts, one for the program's own releases. Both are fixed when the program is built (the
// CMake settings KIV_EXTENSION_SIGNING_KEY and KIV_RELEASE_SIGNING_KEY); no setting or environment
// variable replaces them.

#include <string_view>

#include "lib/base/result.h"
#include "lib/minisign/public_key.h"

namespace kiv {

enum class SignedDownloads { extensions, releases };

// The built-in keys. A build that names no key gives the refusal instead, so that nothing is ever
// accepted without one.
base::Result<minisign::PublicKey> extension_signing_key();
base::Result<minisign::PublicKey> release_signing_key();

// The key read from a key text; the empty text, a build without a key, gives the refusal for
// what the key signs.
base::Result<minisign::PublicKey> signing_key_from_text(std::string_view key_text,
                                                        SignedDownloads signs = SignedDownloads::extensions);

}  // namespace kiv
