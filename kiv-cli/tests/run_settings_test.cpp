/*
 * Checks how arguments and KIV_ environment variables become run settings: instants, dates,
 * timezones, the number of runs to keep and short texts for messages. ScopedEnvironment objects
 * sit in blocks where one test needs several values of a variable, so each case sees its own. For
 * the timezone and the runs to keep, a flag with text in it wins over the variable.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>

#include "kiv-cli/src/args/run_settings.h"
#include "kiv-core/tests/scoped_environment.h"

namespace kiv {
namespace {

using testing::ScopedEnvironment;

std::string utc_text(dates::UtcInstant instant) { return dates::timestamp_ms(instant); }

TEST(RunSettings, Rfc3339Instants) {
    struct Case {
        std::string text;
        std::optional<std::string> utc;
    };
    // An offset is subtracted to get UTC: 23:30 at -05:00 is 04:30 on the next day. A space or a
    // small `t` may separate date and time. The refused texts lack a time, name a day or hour that
    // doesn't exist, lack an offset, have a dot without digits, or write the offset without its
    // colon.
    const Case cases[] = {
        {"2026-09-01T06:00:00Z", "2026-09-01T06:00:00.000Z"},
        {"2026-09-01 06:00:00+02:00", "2026-09-01T04:00:00.000Z"},
        {"2026-09-01t23:30:00.25-05:00", "2026-09-02T04:30:00.250Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
        {"2026-09-01", std::nullopt},
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-09-01T24:00:00Z", std::nullopt},
        {"2026-09-01T06:00:00", std::nullopt},
        {"2026-09-01T06:00:00.Z", std::nullopt},
        {"2026-09-01T06:00:00+0200", std::nullopt},
    };
    for (const auto& c : cases) {
        auto instant = parse_rfc3339(c.text);
        // Stops the test on a mismatch, so `c.utc` surely holds a value when it is read below.
        ASSERT_EQ(instant.has_value(), c.utc.has_value()) << c.text;
        if (instant) {
            EXPECT_EQ(utc_text(*instant), *c.utc) << c.text;
        }
    }
}

TEST(RunSettings, RunAtAndRunDateFromTheEnvironment) {
    {
        ScopedEnvironment at("KIV_RUN_AT", "");
        // An empty variable counts as not set: the call succeeds and holds no instant, whereas a
        // malformed one gives an error.
        EXPECT_EQ(read_run_at_env().value(), std::nullopt);
    }
    {
        ScopedEnvironment at("KIV_RUN_AT", "2026-09-01T23:30:00-05:00");
        auto instant = read_run_at_env();
        ASSERT_TRUE(instant && *instant);
        // The date is taken in UTC, so the evening of 1 September at -05:00 counts as 2 September.
        EXPECT_EQ(dates::utc_date_of(**instant), (dates::Ymd{2026, 9, 2}));
    }
    {
        ScopedEnvironment at("KIV_RUN_AT", "2026-09-01");
        EXPECT_EQ(read_run_at_env().error(),
                  "KIV_RUN_AT: `2026-09-01` isn't an RFC 3339 date-time (e.g. 2026-09-01T06:00:00Z)");
    }
    {
        ScopedEnvironment date("KIV_RUN_DATE", "2026/09/01");
        // Unlike KIV_RUN_AT, a malformed date gives no error here, just no value.
        EXPECT_EQ(read_run_date_env(), std::nullopt);
    }
    ScopedEnvironment date("KIV_RUN_DATE", "2026-09-01");
    EXPECT_EQ(read_run_date_env(), (dates::Ymd{2026, 9, 1}));
}

TEST(RunSettings, TimeZoneOrigin) {
    ScopedEnvironment zone("KIV_TIMEZONE", "Europe/Berlin");
    ProjectArgs args;
    EXPECT_EQ(resolve_timezone_flag(args)->origin, "KIV_TIMEZONE");
    args.timezone = "";
    // An empty flag counts as not given, so the variable's zone is used.
    EXPECT_EQ(resolve_timezone_flag(args)->value, "Europe/Berlin");
    args.timezone = "UTC";
    EXPECT_EQ(resolve_timezone_flag(args)->origin, "--timezone");
    EXPECT_TRUE(parse_timezone("Australia/Sydney").has_value());
    // Names have to match in case, and path-like names are refused along with unknown ones.
    for (const char* bad :
         {"Mars/Olympus", "europe/berlin", "/etc/localtime", "../zoneinfo/UTC", "localtime", ""})
        EXPECT_FALSE(parse_timezone(bad).has_value()) << bad;
    EXPECT_EQ(parse_timezone("X").error(),
              "`X` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`");
}

TEST(RunSettings, KeepRuns) {
    ScopedEnvironment keep("KIV_KEEP_RUNS", "5");
    // An empty flag falls back to the variable's 5; the two below override it, with outer spaces
    // and a plus sign allowed.
    EXPECT_EQ(resolve_keep_runs(std::string()).value(), 5U);
    EXPECT_EQ(resolve_keep_runs(std::string(" 3 ")).value(), 3U);
    EXPECT_EQ(resolve_keep_runs(std::string("+3")).value(), 3U);
    // A bad flag is an error and doesn't fall back to the variable. The last text is too large for
    // 64 bits.
    for (const char* bad : {"0", "-1", "3x", "99999999999999999999"})
        EXPECT_EQ(resolve_keep_runs(std::string(bad)).error(),
                  fmt::format("--keep-runs must be a whole number of 1 or more, got `{}`", bad));
    // Passing nullopt hides the 5 set above, so neither source has a value and the result is a
    // success without a number.
    ScopedEnvironment none("KIV_KEEP_RUNS", std::nullopt);
    EXPECT_EQ(resolve_keep_runs(std::nullopt).value(), std::nullopt);
}

TEST(RunSettings, SmallTexts) {
    EXPECT_EQ(while_running_suffix("sales", std::nullopt), " while running sales");
    EXPECT_EQ(while_running_suffix("sales", "emea"), " while running sales (Set emea)");
    // Schedule names are compared by case.
    EXPECT_FALSE(has_schedule({"Nightly"}, "nightly"));
    EXPECT_TRUE(has_schedule({"a", "nightly"}, "nightly"));
    EXPECT_EQ(describe_setting_origin("/p", "KIV_PROFILES_DIR", false),
              "/p (from KIV_PROFILES_DIR, not found)");
    ProjectArgs args;
    // `x` is given twice, and the later value, 3, is the one kept.
    args.vars = {{"x", "1"}, {"y", "2"}, {"x", "3"}};
    EXPECT_EQ(project_load_options(args).vars, (std::map<std::string, std::string>{{"x", "3"}, {"y", "2"}}));
}

}  // namespace
}  // namespace kiv
