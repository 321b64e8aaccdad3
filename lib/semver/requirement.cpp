/*
 * Reads version requirements, writes them back as text and decides whether a version meets them.
 * `parse_requirement` cuts the text at commas, and for each piece `read_comparator` takes the
 * operator off before `read_comparator_version` reads the numbers; the first fault ends the parse.
 * `matches` then asks `matches_comparator` about each comparator and finally applies the separate
 * rule for pre-releases. Comparators with all three numbers are compared by precedence, shorter
 * ones only by the numbers they give.
 */
#include "lib/semver/requirement.h"

#include <fmt/format.h>

#include "lib/semver/order.h"
#include "lib/semver/version_parts.h"

namespace semver {

namespace {

using Parsed = std::expected<Comparator, std::string>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

struct OperatorWord {
    std::string_view text;
    Op op;
};

// Two-character words first, so that `>=` is not read as `>`.
constexpr OperatorWord operator_words[] = {
    {">=", Op::greater_eq}, {"<=", Op::less_eq}, {">", Op::greater}, {"<", Op::less},
    {"=", Op::exact},       {"~", Op::tilde},    {"^", Op::caret},
};

// The operator at the start of the text, which it removes; none when the text starts otherwise.
std::optional<Op> take_operator(std::string_view& text) {
    for (const auto& word : operator_words) {
        if (text.starts_with(word.text)) {
            text.remove_prefix(word.text.size());
            return word.op;
        }
    }
    return std::nullopt;
}

// What may follow a number or wildcard: the end, or the dot before the next part.
std::optional<std::string> after_part_fault(std::string_view text, std::size_t at, std::string_view part,
                                            bool pre_release_allowed) {
    // `at` stands just behind the part that was read. A hyphen passes only where the caller allows
    // it, which is after the patch number.
    if (at == text.size() || text[at] == '.') return std::nullopt;
    if (text[at] == '+') return "build metadata isn't allowed in a requirement";
    if (text[at] == '-' && pre_release_allowed) return std::nullopt;
    if (text[at] == '-') return "a pre-release needs the major, minor and patch numbers";
    return fmt::format("unexpected `{}` after the {} number", character_at(text, at), part);
}

// The version part of one comparator, after its operator and blanks.
Parsed read_comparator_version(std::string_view text, std::optional<Op> op) {
    // A lone `*` never gets here, since `parse_requirement` handles it first; this refuses `>=*`
    // or the `*` in `*, >1`.
    if (!text.empty() && is_wildcard(text[0]))
        return std::unexpected(fmt::format("`{}` stands alone: it is any version", text[0]));
    Comparator comparator;
    // `op` itself stays empty when no operator was written, because the wildcard check below must
    // tell `1.*` from `^1.*`.
    comparator.op = op.value_or(Op::caret);
    std::size_t at = 0;
    auto major = read_number(text, at, "major");
    if (!major) return std::unexpected(major.error());
    comparator.major = *major;
    if (auto fault = after_part_fault(text, at, "major", false)) return std::unexpected(*fault);

    constexpr std::string_view names[] = {"minor", "patch"};
    std::optional<std::uint64_t>* slots[] = {&comparator.minor, &comparator.patch};
    bool wildcard = false;
    // Each round reads one dot and one part, and `index` picks both the name for messages and the
    // field to fill. For `1.2.*` the first round stores minor 2 and the second leaves patch empty.
    for (std::size_t index = 0; index < 2 && at < text.size() && text[at] == '.'; ++index) {
        ++at;
        if (at < text.size() && is_wildcard(text[at])) {
            wildcard = true;
            ++at;
            if (auto fault = after_part_fault(text, at, names[index], false)) return std::unexpected(*fault);
            continue;
        }
        // Refusing `1.*.3` keeps a rule the matching relies on: where a patch number is given, so
        // is the minor.
        if (wildcard) return std::unexpected("a number can't follow a wildcard");
        auto number = read_number(text, at, names[index]);
        if (!number) return std::unexpected(number.error());
        *slots[index] = *number;
        if (auto fault = after_part_fault(text, at, names[index], index == 1)) return std::unexpected(*fault);
    }
    if (at < text.size() && text[at] == '.') return std::unexpected("unexpected `.` after the patch number");

    // Only a hyphen after the patch number gets this far, so a pre-release is stored only beside
    // all three numbers.
    if (at < text.size() && text[at] == '-') {
        std::string_view section = text.substr(at + 1);
        // In `1.2.3-rc+5` the part before the plus is checked first, so a fault in it is reported
        // rather than the build metadata.
        if (std::size_t plus = section.find('+'); plus != std::string_view::npos) {
            if (auto fault = identifiers_fault(section.substr(0, plus), "pre-release", true))
                return std::unexpected(*fault);
            return std::unexpected("build metadata isn't allowed in a requirement");
        }
        if (auto fault = identifiers_fault(section, "pre-release", true)) return std::unexpected(*fault);
        comparator.pre_release = section;
    }

    if (wildcard) {
        // `1.*` and `=1.*` both become `Op::wildcard`, so they compare equal and print alike.
        if (op && *op != Op::exact)
            return std::unexpected("a wildcard goes only with `=` or without an operator");
        comparator.op = Op::wildcard;
    }
    return comparator;
}

Parsed read_comparator(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty()) return std::unexpected("a comparator is missing between commas");
    std::optional<Op> op = take_operator(text);
    // The second trim lets blanks stand between operator and version, as in `>= 1.2`.
    return read_comparator_version(trim_blanks(text), op);
}

std::string_view operator_text(Op op) {
    switch (op) {
        case Op::exact:
            return "=";
        case Op::greater:
            return ">";
        case Op::greater_eq:
            return ">=";
        case Op::less:
            return "<";
        case Op::less_eq:
            return "<=";
        case Op::tilde:
            return "~";
        case Op::caret:
            return "^";
        case Op::wildcard:
            return "";
    }
    return "";
}

// Only the numbers that the comparator gives: the rest of the version plays no part.
bool numbers_equal(const Comparator& comparator, const Version& version) {
    if (version.major != comparator.major) return false;
    if (comparator.minor && version.minor != *comparator.minor) return false;
    if (comparator.patch && version.patch != *comparator.patch) return false;
    return true;
}

// The zeros only fill the type: `against` is called only where all three numbers are given.
Version full_version(const Comparator& comparator) {
    return Version{comparator.major, comparator.minor.value_or(0), comparator.patch.value_or(0),
                   comparator.pre_release, ""};
}

// The version compared with a comparator that gives all three numbers, by precedence.
std::weak_ordering against(const Version& version, const Comparator& comparator) {
    return compare_precedence(version, full_version(comparator));
}

bool gives_all(const Comparator& comparator) { return comparator.minor && comparator.patch; }

// With numbers left out, the comparator stands for its whole range: `>1.2` refuses 1.2.9 and takes
// 1.3.0, and `>1` needs major 2 or more.
bool matches_greater(const Comparator& c, const Version& v) {
    if (gives_all(c)) return against(v, c) > 0;
    if (v.major != c.major) return v.major > c.major;
    return c.minor && v.minor > *c.minor;
}

// The mirror case: `<1.2` takes 1.1.9 but not 1.2.0, and `<1` takes no version with major 1.
bool matches_less(const Comparator& c, const Version& v) {
    if (gives_all(c)) return against(v, c) < 0;
    if (v.major != c.major) return v.major < c.major;
    return c.minor && v.minor < *c.minor;
}

// The leftmost number that isn't zero must stay the same: `^1.2.3` takes 1.9.0 but not 2.0.0,
// `^0.2.3` takes 0.2.9 but not 0.3.0, and `^0.0.3` stays at patch 3. With numbers left out, `^0.0`
// takes every 0.0 patch and `^0` every minor.
bool matches_caret(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (!c.minor) return true;
    if (c.major > 0) return c.patch ? against(v, c) >= 0 : v.minor >= *c.minor;
    if (v.minor != *c.minor) return false;
    if (!c.patch) return true;
    if (*c.minor > 0) return against(v, c) >= 0;
    // Equal numbers aren't enough: `^0.0.3-beta` must still refuse 0.0.3-alpha.
    return v.patch == *c.patch && against(v, c) >= 0;
}

bool matches_comparator(const Comparator& c, const Version& v) {
    switch (c.op) {
        case Op::exact:
            // Precedence ignores build metadata, so `=1.2.3` takes 1.2.3+5; `=1.2` takes any
            // patch.
            return gives_all(c) ? against(v, c) == 0 : numbers_equal(c, v);
        case Op::wildcard:
            return numbers_equal(c, v);
        case Op::greater:
            return matches_greater(c, v);
        case Op::greater_eq:
            // Negating the opposite test gives the right edge for short forms too: `>=1.2` starts
            // at 1.2.0, and `<=1.2` below still takes 1.2.9.
            return !matches_less(c, v);
        case Op::less:
            return matches_less(c, v);
        case Op::less_eq:
            return !matches_greater(c, v);
        case Op::tilde:
            // `~1.2.3` takes 1.2.9 but neither 1.2.2 nor 1.3.0; `~1` takes every minor of major 1.
            if (v.major != c.major || (c.minor && v.minor != *c.minor)) return false;
            return !gives_all(c) || against(v, c) >= 0;
        case Op::caret:
            return matches_caret(c, v);
    }
    return false;
}

// A pre-release is met only through a comparator that names its numbers and a pre-release.
bool admits_pre_release(const Requirement& requirement, const Version& version) {
    for (const Comparator& c : requirement.comparators) {
        if (gives_all(c) && !c.pre_release.empty() && c.major == version.major && *c.minor == version.minor &&
            *c.patch == version.patch)
            return true;
    }
    return false;
}

}  // namespace

base::Result<Requirement> parse_requirement(std::string_view text) {
    std::string_view trimmed = trim_blanks(text);
    if (trimmed.empty()) return base::fail("an empty text isn't a version requirement");
    Requirement requirement;
    // The only way to an empty list: the loop below returns only after adding a comparator.
    if (trimmed.size() == 1 && is_wildcard(trimmed[0])) return requirement;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = trimmed.find(',', start);
        // Without a further comma the count is still larger than what is left, and `substr` cuts
        // it to the end. After a trailing comma the piece is empty, which `read_comparator`
        // refuses.
        auto comparator = read_comparator(trimmed.substr(start, comma - start));
        if (!comparator) return base::fail(std::move(comparator.error()));
        requirement.comparators.push_back(std::move(*comparator));
        if (comma == std::string_view::npos) return requirement;
        start = comma + 1;
    }
}

// For a parsed comparator this text parses back to an equal one: `1.2` gives `^1.2`, and `=1.2.*`
// gives `1.2.*`.
std::string comparator_text(const Comparator& comparator) {
    std::string text = fmt::format("{}{}", operator_text(comparator.op), comparator.major);
    if (comparator.minor) text += fmt::format(".{}", *comparator.minor);
    if (comparator.patch) text += fmt::format(".{}", *comparator.patch);
    if (comparator.op == Op::wildcard) text += ".*";
    if (!comparator.pre_release.empty()) text.append("-").append(comparator.pre_release);
    return text;
}

std::string requirement_text(const Requirement& requirement) {
    if (requirement.comparators.empty()) return "*";
    std::string text;
    for (const Comparator& comparator : requirement.comparators) {
        if (!text.empty()) text += ", ";
        text += comparator_text(comparator);
    }
    return text;
}

bool matches(const Requirement& requirement, const Version& version) {
    for (const Comparator& comparator : requirement.comparators) {
        if (!matches_comparator(comparator, version)) return false;
    }
    // Checked after the comparators, and an empty requirement has none to admit a pre-release, so
    // `*` refuses 1.0.0-rc.
    return version.pre_release.empty() || admits_pre_release(requirement, version);
}

}  // namespace semver
