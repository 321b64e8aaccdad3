// Entry names as a caller may take them: simplified, and refused where they would leave the
// archive's folder.

#include "lib/zip/entry_path.h"

#include <gtest/gtest.h>

namespace zip {
namespace {

TEST(ZipEntryPath, SimplifiesOrRefusesEachName) {
    using namespace std::string_literals;
    // The NUL case needs the `s` suffix: a plain literal would be cut at the NUL and test "ki"
    // instead. "/../kiv" is refused because the root adds no component that `..` could remove.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"kiv", "kiv"},
        {"kiv-0.4.5/kiv", "kiv-0.4.5/kiv"},
        {"./a/./b", "a/b"},
        {"a//b/", "a/b"},
        {"a\\b", "a/b"},
        {"a/../b", "b"},
        {"/abs/kiv", "abs/kiv"},
        {"\\\\abs\\kiv", "abs/kiv"},
        {"C:/win/kiv", "win/kiv"},
        {"c:kiv", "kiv"},
        {"..", std::nullopt},
        {"../kiv", std::nullopt},
        {"a/../../kiv", std::nullopt},
        {"/../kiv", std::nullopt},
        {"a/C:/kiv", std::nullopt},
        {"a/C:kiv", std::nullopt},
        {"ki\0v"s, std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
        {"C:", std::nullopt},
    };
    // The name is printed on failure, as the table's cases share this one line.
    for (const auto& [name, expected] : cases) EXPECT_EQ(safe_entry_path(name), expected) << name;
}

// `names_folder` is asked about raw names, so both separators count; `last_component` gets
// simplified paths, which hold only "/".
TEST(ZipEntryPath, FoldersAndLastComponents) {
    EXPECT_TRUE(names_folder("kiv/"));
    EXPECT_TRUE(names_folder("a\\kiv\\"));
    EXPECT_FALSE(names_folder("kiv"));
    EXPECT_EQ(last_component("a/b/kiv"), "kiv");
    EXPECT_EQ(last_component("kiv"), "kiv");
}

}  // namespace
}  // namespace zip
