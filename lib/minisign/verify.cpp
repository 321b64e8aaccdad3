/*
 * Turns a key, a signature text and a file into the trusted comment or the first failure met. The
 * in-memory overload goes through the stream one, which screens the signature before it reads the
 * file, so a wrong key or algorithm costs no hashing. The file is then digested piece by piece,
 * and only the digest goes on to the Ed25519 checks.
 */
#include "lib/minisign/verify.h"

#include <sodium.h>

#include <array>
#include <istream>
#include <span>
#include <spanstream>
#include <vector>

#include "lib/base/broken_invariant.h"
#include "lib/minisign/signature.h"

namespace minisign {

namespace {

constexpr std::array<std::uint8_t, 2> prehashed_algorithm = {'E', 'D'};
constexpr std::array<std::uint8_t, 2> legacy_algorithm = {'E', 'd'};
constexpr std::size_t stream_piece_size = 64 * 1024;

// The static runs sodium_init once, even with several threads arriving together. It gives 1 when
// the library was already initialised, so only a negative value is a failure.
void ensure_sodium() {
    static const int status = sodium_init();
    if (status < 0) base::broken_invariant("libsodium could not be initialised");
}

// BLAKE2b-512 of the file, fed piece by piece.
class Prehash {
  public:
    using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

    Prehash() { crypto_generichash_init(&state_, nullptr, 0, Digest().size()); }
    void update(std::string_view bytes) {
        crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
    }
    // Ends the hash: call it once, after the last update.
    Digest finish() {
        Digest digest{};
        crypto_generichash_final(&state_, digest.data(), digest.size());
        return digest;
    }

  private:
    crypto_generichash_state state_;
};

// The signature, once its algorithm and key identifier are the ones it must have.
Result<SignatureText> signature_for_key(const PublicKey& key, std::string_view signature_text) {
    Result<SignatureText> signature = parse_signature(signature_text);
    if (!signature) return signature;
    // Tested before the general mismatch so that a legacy signature gets its own failure; the two
    // identifiers differ only in the case of the second letter.
    if (signature->algorithm == legacy_algorithm) return std::unexpected(Failure::LegacySignature);
    if (signature->algorithm != prehashed_algorithm) return std::unexpected(Failure::UnknownAlgorithm);
    if (signature->key_id != key.key_id) return std::unexpected(Failure::KeyIdMismatch);
    return signature;
}

bool ed25519_holds(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                   const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.ed25519.data()) == 0;
}

Result<std::string> verify_prehash(const PublicKey& key, const SignatureText& signature,
                                   const Prehash::Digest& prehash) {
    const std::string_view prehash_bytes(reinterpret_cast<const char*>(prehash.data()), prehash.size());
    if (!ed25519_holds(signature.signature, prehash_bytes, key)) {
        return std::unexpected(Failure::SignatureMismatch);
    }
    // The global signature covers the 64 raw signature bytes followed directly by the comment, so
    // a 20-byte comment gives an 84-byte message.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                               signature.signature.size());
    global_message.append(signature.trusted_comment);
    if (!ed25519_holds(signature.global_signature, global_message, key)) {
        return std::unexpected(Failure::GlobalSignatureMismatch);
    }
    return std::string(signature.trusted_comment);
}

}  // namespace

Result<std::string> verify(const PublicKey& key, std::string_view signature_text,
                           std::string_view file_bytes) {
    std::ispanstream stream(std::span<const char>(file_bytes.data(), file_bytes.size()));
    return verify(key, signature_text, stream);
}

Result<std::string> verify(const PublicKey& key, std::string_view signature_text, std::istream& file) {
    ensure_sodium();
    const Result<SignatureText> signature = signature_for_key(key, signature_text);
    if (!signature) return std::unexpected(signature.error());
    // Without this, a stream arriving with both its fail and end bits set would be hashed as an
    // empty file.
    if (!file) return std::unexpected(Failure::UnreadableFile);
    Prehash prehash;
    std::vector<char> piece(stream_piece_size);
    // The last short read sets the fail bit but still delivers bytes, hence the gcount test. A
    // file of 100000 bytes gives 65536, then 34464, then 0, which ends the loop.
    while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0) {
        prehash.update(std::string_view(piece.data(), static_cast<std::size_t>(file.gcount())));
    }
    if (file.bad() || !file.eof()) return std::unexpected(Failure::UnreadableFile);
    return verify_prehash(key, *signature, prehash.finish());
}

}  // namespace minisign
