#include "kiv-core/src/plugins/signing_key.h"

#include <string>

#include "kiv-core/src/build/build_identity.h"

namespace kiv {

base::Result<minisign::PublicKey> signing_key_from_text(std::string_view key_text) {
    if (key_text.empty()) {
        return base::fail(
            "this kiv was built without an extension signing key (KIV_EXTENSION_SIGNING_KEY), so it "
            "installs no extensions");
    }
    auto key = minisign::parse_public_key(key_text);
    if (!key) return base::fail(std::string(minisign::message(key.error())));
    return *key;
}

base::Result<minisign::PublicKey> extension_signing_key() {
    return signing_key_from_text(extension_signing_key_text());
}

}  // namespace kiv
