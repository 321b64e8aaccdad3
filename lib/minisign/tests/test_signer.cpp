#include "lib/minisign/tests/test_signer.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <vector>

#include "lib/minisign/encoding.h"

namespace minisign_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::array<std::uint8_t, 64> ed25519_sign(const KeyPair& keys, std::string_view message) {
    std::array<std::uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), keys.secret_key.data());
    return signature;
}

std::array<std::uint8_t, 64> blake2b_512(std::string_view bytes) {
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    return digest;
}

KeyPair from_secret_key(const minisign::KeyId& key_id, std::span<const std::uint8_t, 64> secret_key) {
    KeyPair keys;
    keys.public_key.key_id = key_id;
    std::ranges::copy(secret_key, keys.secret_key.begin());
    std::ranges::copy(secret_key.subspan<32>(), keys.public_key.ed25519.begin());
    return keys;
}

}  // namespace

KeyPair make_key_pair() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    KeyPair keys;
    crypto_sign_keypair(keys.public_key.ed25519.data(), keys.secret_key.data());
    randombytes_buf(keys.public_key.key_id.data(), keys.public_key.key_id.size());
    return keys;
}

std::optional<KeyPair> read_secret_key(std::string_view text) {
    // "Ed", the key derivation ("\0\0": none), the checksum algorithm "B2", the derivation's salt
    // and two limits, the key identifier, the secret key and its checksum.
    constexpr std::size_t key_id_at = 2 + 2 + 2 + 32 + 8 + 8;
    constexpr std::size_t secret_at = key_id_at + 8;
    std::array<std::uint8_t, secret_at + 64 + 32> bytes{};
    const std::vector<std::string_view> lines = minisign::lines_of(text);
    if (lines.size() != 2 || !minisign::decode_base64(lines[1], bytes)) return std::nullopt;
    if (as_chars(std::span(bytes).first(6)) != std::string_view("Ed\0\0B2", 6)) return std::nullopt;
    minisign::KeyId key_id{};
    std::ranges::copy(std::span(bytes).subspan(key_id_at, 8), key_id.begin());
    return from_secret_key(key_id, std::span(bytes).subspan<secret_at, 64>());
}

std::string public_key_base64(const minisign::PublicKey& key) {
    Bytes bytes = {'E', 'd'};
    bytes.insert(bytes.end(), key.key_id.begin(), key.key_id.end());
    bytes.insert(bytes.end(), key.ed25519.begin(), key.ed25519.end());
    return base64(bytes);
}

std::string public_key_text(const minisign::PublicKey& key) {
    return "untrusted comment: test public key\n" + public_key_base64(key) + "\n";
}

std::string sign(const KeyPair& keys, std::string_view file_bytes, const SignOptions& options) {
    const bool legacy = options.algorithm == "Ed";
    const std::array<std::uint8_t, 64> prehash = blake2b_512(file_bytes);
    const std::array<std::uint8_t, 64> signature =
        ed25519_sign(keys, legacy ? file_bytes : as_chars(prehash));

    Bytes signature_line(options.algorithm.begin(), options.algorithm.end());
    const minisign::KeyId& key_id = options.key_id.value_or(keys.public_key.key_id);
    signature_line.insert(signature_line.end(), key_id.begin(), key_id.end());
    signature_line.insert(signature_line.end(), signature.begin(), signature.end());

    const std::string global_message = std::string(as_chars(signature)) + options.trusted_comment;
    const std::array<std::uint8_t, 64> global_signature = ed25519_sign(keys, global_message);
    return "untrusted comment: signature from the test signer\n" + base64(signature_line) +
           "\ntrusted comment: " + options.trusted_comment + "\n" + base64(global_signature) + "\n";
}

std::string fixture_path(std::string_view name) {
    return std::string(KIV_SOURCE_DIR) + "/lib/minisign/tests/fixtures/" + std::string(name);
}

KeyPair fixture_key_pair() {
    std::ifstream file(fixture_path("test-only.key"), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::optional<KeyPair> keys = read_secret_key(text);
    if (!keys) throw std::runtime_error("the fixture test-only.key is not a minisign secret key");
    return *keys;
}

}  // namespace minisign_test
