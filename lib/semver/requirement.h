#pragma once
// Version requirements: comparators joined by commas, such as `^1.2, >=1.5` or `1.*`, and
// whether a version meets them.
//
// A comparator is an operator (`=`, `>`, `>=`, `<`, `<=`, `~`, `^`; none means `^`) and a version
// that may leave out its minor and patch numbers; `*`, `x` or `X` in place of the minor or the
// patch number makes a wildcard comparator, written with no operator or with `=`. A pre-release
// needs all three numbers; build metadata is not allowed. A lone `*` is the empty requirement,
// which every version without a pre-release meets. Blanks may stand around the operators, the
// versions and the commas. Hyphen ranges and `||` are not part of the grammar.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace semver {

enum class Op : std::uint8_t { exact, greater, greater_eq, less, less_eq, tilde, caret, wildcard };

struct Comparator {
    Op op = Op::caret;
    std::uint64_t major = 0;
    std::optional<std::uint64_t> minor;
    std::optional<std::uint64_t> patch;
    std::string pre_release;  // empty unless all three numbers are given

    // Structural: `^1.2` and `^1.2.0` differ.
    bool operator==(const Comparator&) const = default;
};

struct Requirement {
    std::vector<Comparator> comparators;  // none: any version

    bool operator==(const Requirement&) const = default;
};

// The message is the reason alone, such as "the minor number has a leading zero"; callers name the
// text.
base::Result<Requirement> parse_requirement(std::string_view text);

// `>=1.2.3-rc.1`, `^1.2` (the caret always written), `1.*`, `=1.2.*`.
std::string comparator_text(const Comparator& comparator);
// The comparators joined by ", "; "*" for the empty requirement.
std::string requirement_text(const Requirement& requirement);

// Every comparator holds by SemVer precedence, and a version with a pre-release also needs a
// comparator with its major, minor and patch numbers and a pre-release of its own.
bool matches(const Requirement& requirement, const Version& version);

}  // namespace semver
