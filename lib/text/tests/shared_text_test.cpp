/*
 * Checks the ownership rules of a shared text: parts, copies, moves and texts made from a string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/text/shared_text.h"

namespace text {
namespace {

TEST(SharedText, APartKeepsItsStringAliveAndAMovedTextIsEmpty) {
    auto whole = std::make_shared<const std::string>("select 1; select 2");
    SharedText part(whole, std::string_view(*whole).substr(10));
    const char* where = whole->data() + 10;
    // From here only `part` keeps the string alive.
    whole.reset();
    SharedText copy = part;
    // The same address shows that copying shared the characters instead of duplicating them.
    EXPECT_EQ(copy.data(), where);
    EXPECT_EQ(copy, "select 2");

    SharedText moved = std::move(part);
    EXPECT_EQ(moved, "select 2");
    EXPECT_TRUE(part.empty());  // NOLINT(bugprone-use-after-move): what a moved text holds

    SharedText owned = std::string("own");
    EXPECT_EQ(owned, "own");
    EXPECT_EQ(owned.str(), "own");
}

}  // namespace
}  // namespace text
