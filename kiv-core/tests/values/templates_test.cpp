/*
 * Runs the date, period and number features through a real template environment, so filter names,
 * attributes, method calls and argument errors are checked as a template sees them. Each row gets
 * a new environment, so rows cannot affect one another. The calendar, the current day and the
 * locale are fixed, which keeps results independent of the clock and the machine's settings.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/values/registration.h"
#include "lib/jinja/environment.h"

namespace kiv {
namespace {

std::string rendered_with_dates_and_numbers(const std::string& source) {
    jinja::Environment env;
    const dates::Calendar cal{*dates::parse_timezone("Europe/Paris"), dates::WeekStart::Monday,
                              dates::WeekNumbering::Iso};
    // Relative periods count from this day: `mtd` gives 2024-03-01 to 2024-03-15.
    register_date_functions(env, cal, *dates::make_day(2024, 3, 15));
    register_number_filters(env, *numbers::find_locale("de"));
    auto out = env.render_string("t", source, jinja::Value());
    if (!out) return "error: " + out.error().innermost().message();
    return *out;
}

TEST(ValuesTemplates, DatesPeriodsAndNumbersFromATemplate) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // Adding a month to 2024-01-31 stops at the last day of February, the 29th in a leap year.
    // `prev_day` is a plain attribute, so calling it is an error.
    const Case cases[] = {
        {"{{ date(2024, 2, 29) }} {{ '20240315'|as_date }}", "2024-02-29 2024-03-15"},
        {"{{ date('2024-01-31').add(months=1) }}", "2024-02-29"},
        {"{{ period('mtd') }} {{ period('last_n_days', n=7).days }}", "2024-03-01/2024-03-15 7"},
        {"{{ date('2024-03-15').this_month.next }}", "2024-04-01/2024-04-30"},
        {"{{ datetime('2024-01-15T10:00:00Z').tz('Asia/Tokyo').iso }}", "2024-01-15T19:00:00+09:00"},
        {"{{ date('2024-03-15') == date('2024-03-15') }}", "true"},
        {"{{ date('2024-03-15').prev_day() }}", "error: object is not callable"},
        {"{{ 1234.5|number(1) }} {{ 0.5|percent }}", "1.234,5 50,0\u00A0%"},
        {"{{ 1234.5|currency('EUR') }}", "1.235\u00A0€"},
        // The filter takes only the piped value.
        {"{{ 2024|as_date(2, 1) }}", "error: `as_date()` got too many arguments"},
        {"{{ '2024-03-15'|as_date(x=1) }}", "error: unknown keyword argument 'x'"},
    };
    for (const Case& c : cases) EXPECT_EQ(rendered_with_dates_and_numbers(c.source), c.expected) << c.source;
}

}  // namespace
}  // namespace kiv
