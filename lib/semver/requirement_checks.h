#pragma once
// Whether several requirements can be met by one version, and their merge into one requirement.

#include <span>

#include "lib/semver/requirement.h"

namespace semver {

// Compares the tightest lower bound of all comparators with their tightest upper bound. Each
// comparator stands for the versions from its lower bound (inclusive) up to its upper bound
// (exclusive, or none), taken from its numbers alone: pre-release parts play no part, so
// `>=1.0.0-beta, <1.0.0` is found not to overlap although 1.0.0-beta meets both, and
// `=1.2.3-alpha, =1.2.3-beta` is found to overlap although no version meets both.
bool requirements_overlap(std::span<const Requirement> requirements);

// Every comparator of the requirements in order, each structurally equal one once.
Requirement collect_version_comparators(std::span<const Requirement> requirements);

}  // namespace semver
