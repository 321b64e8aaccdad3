#pragma once
// minisign signature files in their text form, four lines: an "untrusted comment:" line; the
// base64 of the 2-byte algorithm, the 8-byte key identifier and the 64-byte signature; a
// "trusted comment: " line; the base64 of the 64-byte global signature, which signs the signature
// and the trusted comment together.

#include <array>
#include <cstdint>
#include <string_view>

#include "lib/minisign/failure.h"
#include "lib/minisign/public_key.h"

namespace minisign {

// The parts as written. Nothing in them is checked or to be believed: verify() does that.
struct SignatureText {
    std::array<std::uint8_t, 2> algorithm{};
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string_view trusted_comment;  // a view into the parsed text
    std::array<std::uint8_t, 64> global_signature{};
};

// MalformedSignature for anything but the form above; a final line break is optional and CRLF
// line breaks are taken as LF.
Result<SignatureText> parse_signature(std::string_view text);

}  // namespace minisign
