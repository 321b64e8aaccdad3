#pragma once
// minisign public keys in their text form: an optional "untrusted comment:" line, then the
// base64 of the algorithm "Ed", the 8-byte key identifier and the 32-byte Ed25519 key.

#include <array>
#include <cstdint>
#include <string_view>

#include "lib/minisign/failure.h"

namespace minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> ed25519{};

    bool operator==(const PublicKey&) const = default;
};

// MalformedKey for anything but the form above; UnknownAlgorithm for a key of another algorithm.
Result<PublicKey> parse_public_key(std::string_view text);

}  // namespace minisign
