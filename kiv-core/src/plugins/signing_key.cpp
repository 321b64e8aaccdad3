/*
 * Turns the key texts of the build into minisign public keys through one shared function. An empty
 * or malformed text becomes a failure with a message, so a caller holds a key only when its text
 * was parsed.
 */
#include "kiv-core/src/plugins/signing_key.h"

#include <string>

#include "kiv-core/src/build/build_identity.h"

namespace kiv {

namespace {

std::string missing_key_text(SignedDownloads signs) {
    if (signs == SignedDownloads::releases)
        return "this kiv was built without a release signing key (KIV_RELEASE_SIGNING_KEY), so it can't tell "
               "a genuine release and installs none";
    return "this kiv was built without an extension signing key (KIV_EXTENSION_SIGNING_KEY), so it "
           "installs no extensions";
}

}  // namespace

base::Result<minisign::PublicKey> signing_key_from_text(std::string_view key_text, SignedDownloads signs) {
    // Tested before parsing, so that a build without a key is told which setting it lacks instead
    // of getting a parse error.
    if (key_text.empty()) return base::fail(missing_key_text(signs));
    auto key = minisign::parse_public_key(key_text);
    if (!key) return base::fail(std::string(minisign::message(key.error())));
    return *key;
}

base::Result<minisign::PublicKey> extension_signing_key() {
    // Relies on the default argument, `extensions`, which selects the refusal text.
    return signing_key_from_text(extension_signing_key_text());
}

base::Result<minisign::PublicKey> release_signing_key() {
    return signing_key_from_text(release_signing_key_text(), SignedDownloads::releases);
}

}  // namespace kiv
