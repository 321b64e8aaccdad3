#pragma once
// A minisign signer for tests, on libsodium: key pairs, prehashed and legacy signatures, chosen
// trusted comments and key identifiers, and the test key pair kept in the fixtures. It signs
// whatever it is told to, so it is for tests only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/minisign/public_key.h"

namespace minisign_test {

struct KeyPair {
    minisign::PublicKey public_key;
    std::array<std::uint8_t, 64> secret_key{};  // libsodium's form: the seed, then the public key
};

// A new key pair with a random key identifier.
KeyPair make_key_pair();

// A secret key file as `minisign -G -W` writes it (not encrypted); none for any other text.
std::optional<KeyPair> read_secret_key(std::string_view text);

// The public key file form: an untrusted comment line, then the base64 line.
std::string public_key_text(const minisign::PublicKey& key);
// The base64 line alone, as `minisign -P` takes it.
std::string public_key_base64(const minisign::PublicKey& key);

struct SignOptions {
    std::string trusted_comment = "timestamp:1700000000\tfile:signed.bin\thashed";
    // "ED" signs the BLAKE2b-512 digest of the file; "Ed", the legacy algorithm, the raw file; any
    // other tag is written as given over a prehashed signature.
    std::string algorithm = "ED";
    // Written in place of the key's own identifier when given.
    std::optional<minisign::KeyId> key_id;
};

// The four-line signature file text, with a final line break as minisign writes it.
std::string sign(const KeyPair& keys, std::string_view file_bytes, const SignOptions& options = {});

// The test key pair under tests/fixtures, whose public key is also there as test-only.pub.
KeyPair fixture_key_pair();
std::string fixture_path(std::string_view name);

}  // namespace minisign_test
