#include "lib/http/retry_after.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

TEST(HttpRetryAfter, SecondsOrADate) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const auto now = std::chrono::system_clock::time_point(seconds(784111777));
    struct Case {
        const char* value;
        std::optional<seconds> delay;
    };
    const Case cases[] = {
        {"0", seconds(0)},
        {"2", seconds(2)},
        {" +15\t", seconds(15)},
        {"500", seconds(500)},
        {"18446744073709551615", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"2\x01", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},
        {"Sun, 06 Nov 1994 08:49:37 GMT", seconds(0)},
        {"Sat, 05 Nov 1994 08:49:37 GMT", seconds(0)},
        {"Thu, 01 Dec 1994 00:00:00 GMT", seconds(2128223)},
        {"Sun, 06 Nov 1994 08:50:07 UTC", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:50:07 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(http::retry_after_delay(c.value, now), c.delay) << c.value;
    // Part of a second left is waited in full.
    EXPECT_EQ(http::retry_after_delay("Sun, 06 Nov 1994 08:49:38 GMT", now - std::chrono::milliseconds(1)),
              seconds(2));
}

}  // namespace
