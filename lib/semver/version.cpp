/*
 * Reads a semantic version from left to right and writes one back as text. parse_version hands any
 * text that isn't empty to read_version and puts the quoted text in front of the fault it gets
 * back. The position `at` ties the steps together: read_number moves it past the digits, and the
 * loop checks and skips the dot between two numbers. split_identifiers returns views, so the text
 * passed in must outlive them.
 */
#include "lib/semver/version.h"

#include <fmt/format.h>

#include "lib/semver/version_parts.h"

namespace semver {

namespace {

std::expected<Version, std::string> read_version(std::string_view text) {
    Version version;
    std::size_t at = 0;
    struct Part {
        // Refers to a field of `version`, so storing through the table fills the result.
        std::uint64_t& value;
        std::string_view name;
    };
    const Part parts[] = {{version.major, "major"}, {version.minor, "minor"}, {version.patch, "patch"}};
    for (std::size_t index = 0; index < 3; ++index) {
        auto number = read_number(text, at, parts[index].name);
        if (!number) return std::unexpected(number.error());
        parts[index].value = *number;
        // No dot follows the patch number, and parts[index + 1] below would run past the table.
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

    // The first `+` ends the pre-release. In 1.0.0+01.build-7 the hyphen comes after it and stays
    // part of the build metadata.
    std::size_t plus = text.find('+', at);
    if (at < text.size() && text[at] == '-') {
        // Without a `+`, npos as the length takes the rest. In 1.2.0-rc.1+b7 `at` is 5 and `plus`
        // is 10, so 4 characters are taken: `rc.1`.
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
            // May be empty: `a.` gives `a` and an empty identifier, by which identifiers_fault
            // notices the trailing dot.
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
