#include "lib/minisign/public_key.h"

#include <algorithm>
#include <span>

#include "lib/minisign/encoding.h"

namespace minisign {

namespace {

constexpr std::size_t algorithm_size = 2;
constexpr std::size_t encoded_key_size = algorithm_size + sizeof(KeyId) + sizeof(PublicKey::ed25519);

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.empty() || lines.size() > 2) return std::unexpected(Failure::MalformedKey);
    if (lines.size() == 2 && !lines[0].starts_with(untrusted_comment_prefix)) {
        return std::unexpected(Failure::MalformedKey);
    }
    std::array<std::uint8_t, encoded_key_size> bytes{};
    if (!decode_base64(lines.back(), bytes)) return std::unexpected(Failure::MalformedKey);
    if (bytes[0] != 'E' || bytes[1] != 'd') return std::unexpected(Failure::UnknownAlgorithm);

    PublicKey key;
    const auto rest = std::span(bytes).subspan(algorithm_size);
    std::ranges::copy(rest.first(key.key_id.size()), key.key_id.begin());
    std::ranges::copy(rest.subspan(key.key_id.size()), key.ed25519.begin());
    return key;
}

}  // namespace minisign
