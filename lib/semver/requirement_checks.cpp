/*
 * Turns each comparator into a range of versions, from an inclusive lower end up to an exclusive
 * upper end or none, and asks whether all the ranges share a version. requirements_overlap folds
 * the ranges into one tightest lower and one tightest upper bound, then compares the two. The
 * upper ends come from helpers that carry from patch to minor to major, so no number wraps. The
 * merge doesn't use the bounds: it compares comparators by equality and keeps the first of equals.
 */
#include "lib/semver/requirement_checks.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <optional>

namespace semver {

namespace {

// major.minor.patch, or the place beyond every version that a next number past the largest
// leads to (compared first, so it stands above all).
struct BoundVersion {
    bool beyond = false;
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    // Member order is the comparison order: reordering the fields would change which version
    // counts as larger.
    auto operator<=>(const BoundVersion&) const = default;
};

struct Bound {
    BoundVersion version;
    bool inclusive = true;
};

constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

BoundVersion bound_version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
    return {false, major, minor, patch};
}

BoundVersion next_major(std::uint64_t major) {
    // Adding 1 to the largest value would wrap to 0 and turn a high bound into 0.0.0.
    if (major == largest) return {true, 0, 0, 0};
    return bound_version(major + 1, 0, 0);
}

BoundVersion next_minor(std::uint64_t major, std::uint64_t minor) {
    // Carries into the number before it: with minor at its largest, the version after 1.minor is
    // 2.0.0.
    if (minor == largest) return next_major(major);
    return bound_version(major, minor + 1, 0);
}

BoundVersion next_patch(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
    if (patch == largest) return next_minor(major, minor);
    return bound_version(major, minor, patch + 1);
}

// V: the comparator's numbers, absent ones as 0.
BoundVersion given_version(const Comparator& c) {
    return bound_version(c.major, c.minor.value_or(0), c.patch.value_or(0));
}

// N: the version after the numbers that the comparator gives.
BoundVersion next_version(const Comparator& c) {
    if (!c.minor) return next_major(c.major);
    if (!c.patch) return next_minor(c.major, *c.minor);
    return next_patch(c.major, *c.minor, *c.patch);
}

BoundVersion caret_upper(const Comparator& c) {
    if (c.major > 0 || !c.minor) return next_major(c.major);
    if (!c.patch || *c.minor > 0) return next_minor(0, *c.minor);
    return next_patch(0, 0, *c.patch);
}

// ~1.2.3 and ~1.2 both end at 1.3.0, and ~1 at 2.0.0; a patch number moves only the lower end.
BoundVersion tilde_upper(const Comparator& c) {
    if (!c.minor) return next_major(c.major);
    return next_minor(c.major, *c.minor);
}

struct Range {
    BoundVersion lower;
    std::optional<BoundVersion> upper;
};

Range comparator_range(const Comparator& c) {
    const BoundVersion zero{};
    switch (c.op) {
        case Op::exact:
        case Op::wildcard:
            return {given_version(c), next_version(c)};
        case Op::greater:
            // Starts after everything that the given numbers cover: >1.2 begins at 1.3.0, not at
            // 1.2.1.
            return {next_version(c), std::nullopt};
        case Op::greater_eq:
            return {given_version(c), std::nullopt};
        case Op::less:
            return {zero, given_version(c)};
        case Op::less_eq:
            // <=1.2 takes in every 1.2.x and ends before 1.3.0, while <1.2 already ends before
            // 1.2.0.
            return {zero, next_version(c)};
        case Op::tilde:
            return {given_version(c), tilde_upper(c)};
        case Op::caret:
            return {given_version(c), caret_upper(c)};
    }
    // Reached only for an operator value outside the cases above; it then limits nothing.
    return {zero, std::nullopt};
}

// Keeps the tighter of two lower bounds; at the same version an exclusive one is tighter.
void tighten_lower(Bound& lower, const Bound& candidate) {
    if (candidate.version > lower.version ||
        (candidate.version == lower.version && lower.inclusive && !candidate.inclusive))
        lower = candidate;
}

void tighten_upper(std::optional<Bound>& upper, const Bound& candidate) {
    if (!upper || candidate.version < upper->version ||
        (candidate.version == upper->version && upper->inclusive && !candidate.inclusive))
        upper = candidate;
}

}  // namespace

bool requirements_overlap(std::span<const Requirement> requirements) {
    // 0.0.0 is the lowest version, so a list without comparators leaves everything allowed.
    Bound lower{{}, true};
    std::optional<Bound> upper;
    for (const Requirement& requirement : requirements) {
        for (const Comparator& comparator : requirement.comparators) {
            Range range = comparator_range(comparator);
            tighten_lower(lower, Bound{range.lower, true});
            if (range.upper) tighten_upper(upper, Bound{*range.upper, false});
        }
    }
    if (!upper) return true;
    // With lower below upper, lower itself lies in every range. ^1.2 with ^2 puts both bounds at
    // 2.0.0, so the last line decides: the upper one is exclusive and the answer is false.
    if (lower.version != upper->version) return lower.version < upper->version;
    return lower.inclusive && upper->inclusive;
}

Requirement collect_version_comparators(std::span<const Requirement> requirements) {
    Requirement merged;
    for (const Requirement& requirement : requirements) {
        for (const Comparator& comparator : requirement.comparators) {
            if (std::find(merged.comparators.begin(), merged.comparators.end(), comparator) ==
                merged.comparators.end())
                merged.comparators.push_back(comparator);
        }
    }
    return merged;
}

}  // namespace semver
