/*
 * Checks sharing from the outside, by comparing item addresses and by reading one copy after
 * another was changed. The address checks go through `std::as_const` for a non-const vector,
 * because its plain `operator[]` counts as a change and would end the sharing.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/yaml/shared_vector.h"

namespace {

using Texts = yaml::SharedVector<std::string>;

std::string joined(const Texts& texts) {
    std::string out;
    for (const std::string& text : texts) out += text + ";";
    return out;
}

TEST(SharedVector, CopiesShareTheirItemsUntilOneChanges) {
    Texts first = std::vector<std::string>{"a", "b", "c"};
    const Texts second = first;
    EXPECT_EQ(&second[0], &std::as_const(first)[0]);

    // Two vectors own the items here, so this write copies all three first and leaves the old ones
    // to `second`.
    first[1] = "x";
    first.push_back("d");
    EXPECT_EQ(joined(first), "a;x;c;d;");
    EXPECT_EQ(joined(second), "a;b;c;");

    // A vector that no longer shares changes in place.
    const std::string* own = &std::as_const(first)[0];
    first[0] = "y";
    EXPECT_EQ(&std::as_const(first)[0], own);
}

TEST(SharedVector, ErasesFromASharedVectorAtTheGivenPositions) {
    Texts first = std::vector<std::string>{"a", "b", "c", "d"};
    const Texts second = first;
    // The positions come from the shared items; the erase happens on this vector's own copy.
    first.erase(std::as_const(first).begin() + 1, std::as_const(first).begin() + 3);
    EXPECT_EQ(joined(first), "a;d;");
    EXPECT_EQ(joined(second), "a;b;c;d;");

    Texts third = second;
    EXPECT_EQ(yaml::erase_if(third, [](const std::string& s) { return s == "b" || s == "d"; }), 2u);
    EXPECT_EQ(joined(third), "a;c;");
    EXPECT_EQ(joined(second), "a;b;c;d;");

    third.clear();
    EXPECT_TRUE(third.empty());
    // `clear` let go of the items; the first of these calls makes a new empty block and the other
    // reuses it.
    EXPECT_EQ(third.begin(), third.end());
}

}  // namespace
