/*
 * Checks the one-call digest against known values, then the piecewise digest against the one-call
 * result, and last the hex text on its own.
 */
#include "lib/digest/sha256.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Values from `sha256sum`.
TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        std::string hex;
    };
    // The third input passes its length, 3, since a string built from the bare literal would end
    // at the zero byte.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const Case& c : cases) EXPECT_EQ(digest::sha256_hex(c.input), c.hex) << c.input.size();
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    digest::Sha256 hash;
    hash.update(std::string_view("a"));
    // An empty piece between two others must leave the digest unchanged.
    hash.update(std::string_view(""));
    const std::uint8_t bc[] = {'b', 'c'};
    hash.update(std::span<const std::uint8_t>(bc));
    EXPECT_EQ(digest::to_hex(hash.finish()), digest::sha256_hex("abc"));
}

TEST(Sha256, HexOfNoBytesIsEmpty) {
    EXPECT_EQ(digest::to_hex({}), "");
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(digest::to_hex(bytes), "000fa0ff");
}

}  // namespace
