#pragma once
// The pieces that minisign's key and signature files share: lines, comment lines and base64
// fields of a fixed size.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace minisign {

// The lines of a text, each without its line break (LF or CRLF); a final line break ends the
// last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text);

inline constexpr std::string_view untrusted_comment_prefix = "untrusted comment:";
inline constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

// Whether the text is padded standard base64 of exactly `out.size()` bytes; the bytes go to
// `out`. Nothing may stand around the base64, blanks included.
bool decode_base64(std::string_view text, std::span<std::uint8_t> out);

}  // namespace minisign
