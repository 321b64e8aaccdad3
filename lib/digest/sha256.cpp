/*
 * Wraps libsodium's streaming SHA-256 and adds hexadecimal output. The constructor starts the
 * state, update feeds it and finish closes it; the one-shot functions run that sequence on a fresh
 * object.
 */
#include "lib/digest/sha256.h"

#include <sodium.h>

namespace digest {

// Defined here so that the header needs no sodium.h.
struct Sha256::State {
    crypto_hash_sha256_state sodium;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { crypto_hash_sha256_init(&state_->sodium); }

// Defaulted here, where State is complete, because unique_ptr must see the full type to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    crypto_hash_sha256_update(&state_->sodium, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    crypto_hash_sha256_update(&state_->sodium, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest result{};
    crypto_hash_sha256_final(&state_->sodium, result.data());
    return result;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first, so byte 0xaf becomes "af" and 0x05 keeps its leading zero.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256(bytes)); }

}  // namespace digest
