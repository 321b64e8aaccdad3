/*
 * Checks what the `run` and `target` objects give to a template: their printed values, their date
 * formatting and the errors for attributes that no longer exist. `berlin_run()` pins the instants
 * and the zone, so the expected texts don't depend on the clock. Most checks go through a full
 * renderer in strict or lenient mode, and the last ones use `Limited`, whose errors carry no file
 * position.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kiv-core/tests/render_fixture.h"

namespace kiv {
namespace {

using testing::rendered;

// `now` is 13:00 UTC, which templates show as 14:00 because Berlin is an hour ahead on that day.
// Without `with_set` the set, schedule and scheduled instant aren't filled in here, and the tests
// expect them to read as none.
RunContext berlin_run(bool with_set) {
    RunContext context = testing::march_15();
    context.calendar.tz = *dates::parse_timezone("Europe/Berlin");
    if (with_set) {
        context.set = "north";
        context.schedule = "nightly";
        context.scheduled_at = dates::Instant{1710460800, 0};  // 2024-03-15T00:00:00Z
    }
    context.now = dates::Instant{1710507600, 0};  // 2024-03-15T13:00:00Z
    return context;
}

Renderer run_renderer(bool lenient, bool with_set) {
    RendererOptions options = testing::render_options(lenient);
    options.context = berlin_run(with_set);
    return testing::build_renderer(options);
}

// Includes the `q.sql:1:` position, so it fits the full renderer but not `Limited`.
std::string removed(std::string_view name, std::string_view use) {
    return fmt::format("error: q.sql:1: `{}` was removed in KIV 0.2: use {}", name, use);
}

TEST(RunValues, TargetAndRunAttributes) {
    struct Case {
        const char* source;
        std::string expected;
    };
    // Removed attributes fail when they are printed, not when they are merely assigned, as the
    // `set t` case shows. The objects themselves behave as empty maps: `run` prints `{}`, has no
    // items and counts as false. `date_format` ignores an extra argument, but refuses `%H` because
    // a date has no hour.
    const Case cases[] = {
        {"{{ target }} {{ target.name }} {{ target.name == run.target }}", "dev dev true"},
        {"{{ run.report }} {{ run.set }} {{ run.schedule }} {{ run.timezone }}",
         "r north nightly Europe/Berlin"},
        {"{{ run.date }} {{ run.date.year }} {{ run.date_format('%Y-%m-%d') == run.date|string }}",
         "2024-03-15 2024 true"},
        {"{{ run.now }} | {{ run.scheduled_at }}", "2024-03-15 14:00:00 | 2024-03-15 01:00:00"},
        {"{{ run.date_format('%d.%m.%Y', 'x') }}", "15.03.2024"},
        {"{{ run.date_format('%H') }}", "error: q.sql:1: invalid date format `%H`"},
        {"{{ run.date_format() }}", "error: q.sql:1: `run.date_format()` takes a strftime format string"},
        {"{{ run.date_format(5) }}", "error: q.sql:1: `run.date_format()` takes a strftime format string"},
        {"{{ run.date() }}", "error: q.sql:1: object is not callable"},
        {"{{ target.type }}", removed("target.type", "`connection.type` (the query's connection)")},
        {"{{ target.profile }}", removed("target.profile", "`connection.name` (the query's connection)")},
        {"{{ run.source_type }}", removed("run.source_type", "`connection.type` (the query's connection)")},
        {"{{ run.profile }}", removed("run.profile", "`connection.name` (the query's connection)")},
        {"{{ target.schema }}", removed("target.schema",
                                        "`connection.schema` (the query's connection) or "
                                        "`profile('<name>').schema`; `target` is now only "
                                        "the environment, `target.name`")},
        {"{% set t = target.schema %}kept", "kept"},
        {"{{ run }} {{ target|length }}{% for k in run %}x{% endfor %}{% if run %}y{% endif %}", "{} 0"},
        {"{{ run|dictsort }} {{ run|items }} {{ target|dictsort }}", "[] [] []"},
        {"{{ run.year }}", "error: q.sql:1: map has no attribute 'year'"},
    };
    // Strict mode makes the unknown `run.year` an error; the lenient renderer in the next test
    // prints nothing for it.
    const Renderer renderer = run_renderer(false, true);
    for (const Case& c : cases) EXPECT_EQ(rendered(renderer, c.source), c.expected) << c.source;
}

TEST(RunValues, AbsentNamesAreNoneAndUnknownAttributesFollowTheUndefinedMode) {
    // Runs in strict mode, so these names must be present and hold none; an undefined name would
    // not satisfy `is none`.
    EXPECT_EQ(rendered(run_renderer(false, false),
                       "{{ run.set is none }} {{ run.schedule is none }} {{ run.scheduled_at is none }}"),
              "true true true");
    EXPECT_EQ(rendered(run_renderer(true, false), "[{{ run.locale }}{{ run.year }}]"), "[]");
    // `Limited` reads the same run values: `{{ target }}` still gives the target's name and the
    // date still has a year.
    const Limited limited(berlin_run(true), nlohmann::ordered_json::object(), {});
    EXPECT_EQ(rendered(limited, "{{ target }}_{{ run.date.year }}_{{ run.set }}"), "dev_2024_north");
    EXPECT_EQ(rendered(limited, "{{ target.type }}"),
              "error: `target.type` was removed in KIV 0.2: use `connection.type` (the query's connection)");
}

}  // namespace
}  // namespace kiv
