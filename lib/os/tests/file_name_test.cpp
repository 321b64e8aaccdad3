/*
 * Runs a table of names through os::file_name_problem and compares the answer: the reason for a
 * refused name, or nullopt for one that is accepted.
 */
#include "lib/os/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OsFileName, RefusesNamesThatLeaveTheirFolder) {
    using namespace std::string_literals;
    // The `s` suffix on "a\0b" keeps all three bytes; built from a plain literal, the string would
    // end at the NUL.
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {"", "is empty"},
        {".", "is `.`"},
        {"..", "is `..`"},
        {"../x", "holds `/`"},
        {"a/b", "holds `/`"},
        {"/", "holds `/`"},
        {"a\\b", "holds `\\`"},
        {"a\0b"s, "holds a NUL byte"},
        {"C:x", "starts with a drive prefix"},
        {"c:", "starts with a drive prefix"},
        {"sales", std::nullopt},
        {"...", std::nullopt},
        {".hidden", std::nullopt},
        {"ab:c", std::nullopt},
        {"1:x", std::nullopt},
        {"Zürich ü", std::nullopt},
        {" ", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(os::file_name_problem(name), expected) << name;
}

}  // namespace
