#pragma once

#include <gtest/gtest.h>

#include "lib/semver/version.h"

namespace semver::tests {

// A version the test writes out; a text that doesn't parse fails the test.
inline Version version(const char* text) {
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Version{});
}

}  // namespace semver::tests
