#include "lib/semver/version_parts.h"

#include <charconv>

#include <fmt/format.h>

#include "lib/semver/version.h"
#include "lib/text/ascii.h"
#include "lib/text/utf8.h"

namespace semver {

namespace {

bool is_identifier_character(char c) {
    return text::is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

}  // namespace

// The character starting at `at`, with its UTF-8 continuation bytes, to name it in a message.
std::string_view character_at(std::string_view text, std::size_t at) {
    return text.substr(at, text::utf8_character_end(text, at) - at);
}

// Reads the digits at `at` as one of the three numbers; `at` ends after them.
std::expected<std::uint64_t, std::string> read_number(std::string_view text, std::size_t& at,
                                                      std::string_view part) {
    std::size_t start = at;
    while (at < text.size() && text::is_ascii_digit(text[at])) ++at;
    std::string_view digits = text.substr(start, at - start);
    if (digits.empty()) {
        if (at == text.size() || text[at] == '.')
            return std::unexpected(fmt::format("the {} number is missing", part));
        return std::unexpected(
            fmt::format("the {} number can't start with `{}`", part, character_at(text, at)));
    }
    if (digits.size() > 1 && digits[0] == '0')
        return std::unexpected(fmt::format("the {} number has a leading zero", part));
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc()) return std::unexpected(fmt::format("the {} number is too large", part));
    return value;
}

// Checks a pre-release or build section: dot-separated, non-empty identifiers of ASCII letters,
// digits and hyphens; in a pre-release an all-digit identifier has no leading zero.
std::optional<std::string> identifiers_fault(std::string_view section, std::string_view what,
                                             bool numbers_exact) {
    for (std::size_t at = 0; at < section.size(); ++at) {
        if (section[at] != '.' && !is_identifier_character(section[at]))
            return fmt::format("`{}` isn't allowed in the {}", character_at(section, at), what);
    }
    if (section.empty()) return fmt::format("the {} has an empty identifier", what);
    for (std::string_view identifier : split_identifiers(section)) {
        if (identifier.empty()) return fmt::format("the {} has an empty identifier", what);
        bool all_digits = identifier.find_first_not_of("0123456789") == std::string_view::npos;
        if (numbers_exact && all_digits && identifier.size() > 1 && identifier[0] == '0')
            return fmt::format("the {} identifier `{}` has a leading zero", what, identifier);
    }
    return std::nullopt;
}

}  // namespace semver
