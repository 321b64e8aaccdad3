// Our evaluator and expander against the committed lists that python3-croniter and
// python3-dateutil made (tests/golden/make_*_golden.py).
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/recur/cron.h"
#include "lib/recur/rrule.h"

namespace recur {
namespace {

// KIV_SOURCE_DIR has to be defined by the build as the root of the source tree. If the file can't
// be opened, the parser meets an empty input and throws, which fails the test.
nlohmann::json read_golden(const std::string& name) {
    std::ifstream in(std::string(KIV_SOURCE_DIR) + "/lib/recur/tests/golden/" + name);
    return nlohmann::json::parse(in);
}

unsigned digits(const std::string& text, std::size_t pos, std::size_t n) {
    return std::stoul(text.substr(pos, n));
}

// "20240101T063000" or "2024-01-01T06:30:00".
LocalSeconds read_time(const std::string& text) {
    // The dashed form has 19 characters and the compact one 15, so the length alone picks the
    // column of each field.
    const bool dashed = text.size() == 19;
    const std::size_t m = dashed ? 5 : 4, d = dashed ? 8 : 6, h = dashed ? 11 : 9, mi = dashed ? 14 : 11,
                      s = dashed ? 17 : 13;
    return local_seconds(DateTime{Date{digits(text, 0, 4), digits(text, m, 2), digits(text, d, 2)},
                                  digits(text, h, 2), digits(text, mi, 2), digits(text, s, 2)});
}

TEST(RecurGolden, CronMatchesCroniter) {
    const nlohmann::json cases = read_golden("cron_golden.json");
    // An empty or shortened list would let the loop pass without testing anything, so the size is
    // checked first.
    ASSERT_GT(cases.size(), 100u);
    for (const auto& c : cases) {
        // Cases marked with this key are left out of the comparison.
        if (c.contains("croniter_fault")) continue;
        const std::string expression = c["expression"];
        const auto cron = compile_cron(
            expression, c["match_both"].get<bool>() ? CronDays::MatchBoth : CronDays::MatchEither);
        ASSERT_TRUE(cron) << expression << ": " << cron.error().message;
        // croniter gives the firings strictly after its start.
        LocalSeconds t = read_time(c["after"]) + 1;
        std::vector<LocalSeconds> ours, expected;
        for (const auto& time : c["next"]) {
            expected.push_back(read_time(time));
            const auto next = next_cron_time(*cron, t, latest_local);
            // The expected time is already stored at this point, so running out early leaves our
            // list shorter and the comparison below fails.
            if (!next) break;
            ours.push_back(*next);
            // The search goes on from our own result, not from the expected one, so an extra
            // firing shifts all that follow and shows in the printed lists.
            t = *next + 1;
        }
        EXPECT_EQ(ours, expected) << expression << " after " << c["after"];
    }
}

TEST(RecurGolden, RecurrencesMatchDateutil) {
    const nlohmann::json cases = read_golden("rrule_golden.json");
    ASSERT_GT(cases.size(), 400u);
    for (const auto& c : cases) {
        // The text is put together as the two lines that parse_recurrence reads, so these cases
        // test the parser as well as the expander.
        const std::string text =
            "DTSTART:" + c["dtstart"].get<std::string>() + "\nRRULE:" + c["rrule"].get<std::string>();
        const auto recurrence = parse_recurrence(text);
        ASSERT_TRUE(recurrence) << c["name"] << ": " << recurrence.error().message;
        const auto list = list_occurrences(*recurrence, read_time(c["after"]), read_time(c["before"]), 5000);
        ASSERT_TRUE(list) << c["name"] << ": " << list.error().message;
        std::vector<LocalSeconds> expected;
        for (const auto& t : c["occurrences"]) expected.push_back(read_time(t));
        EXPECT_EQ(list->times, expected) << c["name"] << ": " << c["rrule"] << " from " << c["dtstart"];
        // A list cut at 5000 would not be a full answer for the window, so reaching the limit is a
        // failure of its own.
        EXPECT_FALSE(list->cut);
    }
}

}  // namespace
}  // namespace recur
