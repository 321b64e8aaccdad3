#pragma once
// The minisign check of a downloaded file against a key built into the program: an extension's
// artifact, a release's checksum list.

#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/minisign/public_key.h"

namespace kiv {

// Why the signature doesn't hold, or none: `minisig` must be a prehashed signature of the file's
// bytes (read to the end) by `key` whose trusted comment, checked by the global signature, has
// the tab-separated piece "file:{file_name}". The cause is the verifier's sentence or "the
// signature is for another file than {file_name}".
std::optional<std::string> signature_fault(const minisign::PublicKey& key, std::istream& file,
                                           std::string_view minisig, std::string_view file_name);

// The same for an extension's artifact, failing with "extension signature check failed ({cause});
// download discarded".
base::Result<void> verify_extension_signature(const minisign::PublicKey& key, std::istream& artifact,
                                              std::string_view minisig, std::string_view file_name);

}  // namespace kiv
