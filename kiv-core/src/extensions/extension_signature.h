#pragma once
// The minisign check of a downloaded extension artifact against the built-in signing key.

#include <string_view>

#include "lib/base/result.h"
#include "lib/minisign/public_key.h"

namespace kiv {

// Succeeds when `minisig` is a prehashed signature of the bytes by `key` whose trusted comment,
// checked by the global signature, has the tab-separated piece "file:{file_name}". Fails with
// "extension signature check failed ({cause}); download discarded", the cause being the
// verifier's sentence or "the signature is for another file than {file_name}".
base::Result<void> verify_extension_signature(const minisign::PublicKey& key, std::string_view artifact,
                                              std::string_view minisig, std::string_view file_name);

}  // namespace kiv
