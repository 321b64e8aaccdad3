#pragma once
// The pieces that the version parser and the requirement parser read alike.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "lib/text/ascii.h"

namespace semver {

// The character starting at `at`, with its UTF-8 continuation bytes, to name it in a message.
std::string_view character_at(std::string_view text, std::size_t at);

// Reads the digits at `at` as the `part` number ("major", "minor", "patch"); `at` ends after them.
std::expected<std::uint64_t, std::string> read_number(std::string_view text, std::size_t& at,
                                                      std::string_view part);

// Checks a pre-release or build section: dot-separated, non-empty identifiers of ASCII letters,
// digits and hyphens; with `numbers_exact` an all-digit identifier has no leading zero.
std::optional<std::string> identifiers_fault(std::string_view section, std::string_view what,
                                             bool numbers_exact);

}  // namespace semver
