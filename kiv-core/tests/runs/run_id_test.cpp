/*
 * Checks how run identifiers are built from an instant, ordered, advanced and recognised. An
 * identifier is a UTC timestamp to the second, a hyphen and a short suffix, so comparing the
 * strings as bytes also compares their times. new_run_id makes identifiers, next_run_id steps to
 * the following one within the same second, and is_run_id decides which folder names count as
 * runs.
 */
#include "kiv-core/src/runs/run_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kiv {
namespace {

namespace chrono = std::chrono;

// Counts from 1970-01-01T00:00:00Z; negative seconds give instants before it.
RunInstant at_seconds(std::int64_t seconds, std::int64_t nanos = 0) {
    return RunInstant(chrono::seconds(seconds)) + chrono::nanoseconds(nanos);
}

// Each character encodes five bits, with a for 0 and 7 for 31, and the lowest five bits come
// first. So 32 sets the second character and gives abaa, while 0x100000 has only bit 20 set, which
// is dropped, and gives aaaa.
TEST(RunId, SuffixTakesTheLowTwentyBitsLowestFirst) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "aaaa"},       {1, "baaa"},        {31, "7aaa"},         {32, "abaa"},
        {0xFFFFF, "7777"}, {0x100000, "aaaa"}, {0xFFFFFFFF, "7777"},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(run_id_suffix(v), expected) << v;
}

TEST(RunId, TimeTextsInUtc) {
    // 2026-09-01T06:00:00Z
    const std::int64_t start = 1788242400;
    // Fractions of a second are cut off, not rounded: 999,999,999 nanoseconds past 06:00:00 still
    // reads 06:00:00.
    const std::tuple<RunInstant, const char*, const char*> cases[] = {
        {at_seconds(start), "20260901T060000Z", "2026-09-01T06:00:00Z"},
        {at_seconds(start, 999'999'999), "20260901T060000Z", "2026-09-01T06:00:00Z"},
        {at_seconds(0), "19700101T000000Z", "1970-01-01T00:00:00Z"},
        {at_seconds(-1), "19691231T235959Z", "1969-12-31T23:59:59Z"},
        {at_seconds(951782400), "20000229T000000Z", "2000-02-29T00:00:00Z"},
    };
    for (const auto& [instant, basic, rfc3339] : cases) {
        EXPECT_EQ(dates::basic_timestamp_seconds(instant), basic);
        EXPECT_EQ(dates::timestamp_seconds(instant), rfc3339);
    }
}

TEST(RunId, OrderFollowsTimeAndIdsOfOneSecondDiffer) {
    const std::int64_t start = 1788242400;
    std::vector<std::string> ids;
    std::set<std::string> distinct;
    for (int second = 0; second < 3; ++second) {
        for (int i = 0; i < 2000; ++i) {
            // The instants within one second differ by a single nanosecond, and the identifiers
            // must still be distinct.
            std::string id = new_run_id(at_seconds(start + second, i));
            EXPECT_TRUE(is_run_id(id)) << id;
            EXPECT_EQ(id.size(), run_id_size);
            // The first 17 characters are the 16 of the timestamp and the hyphen.
            EXPECT_EQ(id.substr(0, 17), dates::basic_timestamp_seconds(at_seconds(start + second)) + "-");
            ids.push_back(id);
            distinct.insert(id);
        }
    }
    EXPECT_EQ(distinct.size(), ids.size());
    // Byte order is time order to the second.
    for (std::size_t i = 2000; i < ids.size(); ++i) EXPECT_LT(ids[i - 2000], ids[i]);
    // A legacy run named one second before sorts before every run of the next second.
    std::string legacy = dates::basic_timestamp_seconds(at_seconds(start - 1)) + "-legacy";
    EXPECT_LT(legacy, *std::min_element(ids.begin(), ids.end()));
}

// The suffixes follow the byte order of their characters, the digits before the letters.
TEST(RunId, NextIdOfTheSameSecond) {
    // In byte order 2 to 7 come before a to z, so 7 is followed by a, and z wraps to 2 with a
    // carry to the left: k3fz becomes k3g2 and pzzz becomes q222. After zzzz the second has no
    // identifier left.
    const std::pair<const char*, const char*> cases[] = {
        {"20260901T060000Z-aaaa", "20260901T060000Z-aaab"},
        {"20260901T060000Z-aaa7", "20260901T060000Z-aaaa"},
        {"20260901T060000Z-k3fz", "20260901T060000Z-k3g2"},
        {"20260901T060000Z-pzzz", "20260901T060000Z-q222"},
        {"20260901T060000Z-zzzz", nullptr},
    };
    for (const auto& [id, next] : cases) {
        auto got = next_run_id(id);
        EXPECT_EQ(got, next ? std::optional<std::string>(next) : std::nullopt) << id;
        if (got) {
            EXPECT_LT(std::string(id), *got);
        }
    }
    // A fresh identifier leaves room above it in its second.
    for (int i = 0; i < 200; ++i) EXPECT_LE(new_run_id(at_seconds(1788242400, i)).substr(17, 1), "p");
}

TEST(RunId, RecognisesRunFolderNames) {
    // A suffix is four characters from a to z and 2 to 7, or the word legacy; a1aa fails because 1
    // is not in that alphabet.
    const std::pair<const char*, bool> cases[] = {
        {"20260901T060000Z-k3fa", true},
        {"20260901T060000Z-legacy", true},
        {"20260901T060000Z-aaa", false},
        {"20260901T060000Z-aaaaa", false},
        {"20260901T060000Z-AAAA", false},
        {"20260901T060000Z-a1aa", false},
        {"20260901X060000Z-aaaa", false},
        {"2026090AT060000Z-aaaa", false},
        {"20260901T060000Z_aaaa", false},
        {"notes", false},
        {"", false},
        {".20260901T060000Z-aaaa", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_run_id(name), expected) << name;
}

}  // namespace
}  // namespace kiv
