#include "lib/minisign/signature.h"

#include <algorithm>
#include <span>

#include "lib/minisign/encoding.h"

namespace minisign {

namespace {

constexpr std::size_t encoded_signature_size =
    sizeof(SignatureText::algorithm) + sizeof(KeyId) + sizeof(SignatureText::signature);

}  // namespace

Result<SignatureText> parse_signature(std::string_view text) {
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() != 4) return std::unexpected(Failure::MalformedSignature);
    if (!lines[0].starts_with(untrusted_comment_prefix) || !lines[2].starts_with(trusted_comment_prefix)) {
        return std::unexpected(Failure::MalformedSignature);
    }
    std::array<std::uint8_t, encoded_signature_size> bytes{};
    SignatureText parsed;
    if (!decode_base64(lines[1], bytes) || !decode_base64(lines[3], parsed.global_signature)) {
        return std::unexpected(Failure::MalformedSignature);
    }

    std::span<const std::uint8_t> rest(bytes);
    std::ranges::copy(rest.first(parsed.algorithm.size()), parsed.algorithm.begin());
    rest = rest.subspan(parsed.algorithm.size());
    std::ranges::copy(rest.first(parsed.key_id.size()), parsed.key_id.begin());
    std::ranges::copy(rest.subspan(parsed.key_id.size()), parsed.signature.begin());
    parsed.trusted_comment = lines[2].substr(trusted_comment_prefix.size());
    return parsed;
}

}  // namespace minisign
