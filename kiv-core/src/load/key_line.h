#pragma once
// The line of a key in a file's text, for findings that have no node line at hand.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv {

// The first line (from 1) whose content, after white space and `- ` list markers, is the key
// (bare, or in single or double quotes) followed by optional white space and a colon. The
// indentation is not looked at.
std::optional<std::uint64_t> find_key_line(std::string_view text, std::string_view key);

}  // namespace kiv
