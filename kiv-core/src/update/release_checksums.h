#pragma once
// SHA256SUMS, the checksum list of a release: lines of a digest, white space and a file name,
// which may carry the binary-mode marks `*` in front.

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

inline constexpr std::string_view checksum_list_name = "SHA256SUMS";

// The digest, in lower case, of the first line whose file name is exactly `file_name`. A line
// ends at a line feed (a carriage return before it belongs to the break); its digest is what
// stands before its first white space character (Unicode's), its file name the rest, trimmed,
// without its leading `*`s. Lines with no white space are skipped.
std::optional<std::string> find_checksum_entry(std::string_view list, std::string_view file_name);

}  // namespace kiv
