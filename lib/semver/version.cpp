#include "lib/semver/version.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace semver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_character(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The character starting at `at`, with its UTF-8 continuation bytes, to name it in a message.
std::string_view character_at(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return text.substr(at, end - at);
}

// Reads the digits at `at` as one of the three numbers; `at` ends after them.
std::expected<std::uint64_t, std::string> read_number(std::string_view text, std::size_t& at,
                                                      std::string_view part) {
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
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

std::expected<Version, std::string> read_version(std::string_view text) {
    Version version;
    std::size_t at = 0;
    struct Part {
        std::uint64_t& value;
        std::string_view name;
    };
    const Part parts[] = {{version.major, "major"}, {version.minor, "minor"}, {version.patch, "patch"}};
    for (std::size_t index = 0; index < 3; ++index) {
        auto number = read_number(text, at, parts[index].name);
        if (!number) return std::unexpected(number.error());
        parts[index].value = *number;
        if (index == 2) break;
        if (at == text.size())
            return std::unexpected(fmt::format("the {} number is missing", parts[index + 1].name));
        if (text[at] != '.')
            return std::unexpected(fmt::format("unexpected `{}` after the {} number", character_at(text, at),
                                               parts[index].name));
        ++at;
    }
    if (at < text.size() && text[at] != '-' && text[at] != '+')
        return std::unexpected(fmt::format("unexpected `{}` after the patch number", character_at(text, at)));

    std::size_t plus = text.find('+', at);
    if (at < text.size() && text[at] == '-') {
        std::string_view section = text.substr(at + 1, plus == std::string_view::npos ? plus : plus - at - 1);
        if (auto fault = identifiers_fault(section, "pre-release", true)) return std::unexpected(*fault);
        version.pre_release = section;
    }
    if (plus != std::string_view::npos) {
        std::string_view section = text.substr(plus + 1);
        if (auto fault = identifiers_fault(section, "build metadata", false)) return std::unexpected(*fault);
        version.build = section;
    }
    return version;
}

}  // namespace

base::Result<Version> parse_version(std::string_view text) {
    if (text.empty()) return base::fail("an empty text isn't a semantic version");
    auto version = read_version(text);
    if (!version) return base::fail(fmt::format("`{}` isn't a semantic version: {}", text, version.error()));
    return *version;
}

std::vector<std::string_view> split_identifiers(std::string_view text) {
    std::vector<std::string_view> identifiers;
    if (text.empty()) return identifiers;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            identifiers.push_back(text.substr(start));
            return identifiers;
        }
        identifiers.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

std::string version_text(const Version& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    if (!version.pre_release.empty()) text.append("-").append(version.pre_release);
    if (!version.build.empty()) text.append("+").append(version.build);
    return text;
}

}  // namespace semver
