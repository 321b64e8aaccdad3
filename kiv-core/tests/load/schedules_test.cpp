/*
 * Loads projects whose timings.yml and schedules.yml hold good and bad entries, and checks the
 * findings text and the schedules that the project ends up with. check_cases gives each case a new
 * temporary project; load_with fills it through write_reports with a fixed set of reports, adds
 * the case's files and loads it. The tests go from single timings and schedules to what a schedule
 * runs, then to schedules that deliver to one path. The last test follows schedules into the
 * loaded project, their firings and the Bindings that list them.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/project/schedule.h"
#include "kiv-core/src/schedules/expand.h"
#include "kiv-core/tests/load/test_scans.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Report `sales` with the Sets eu and us, report `stock` without Sets and tagged nightly, both
// delivering to one path; report `plain` delivering nowhere; report folders a/x and b/x without
// reports.
void write_reports(TempProject& p, const std::string& project_file) {
    // `sales` renders in Asia/Tokyo, so a schedule that fires in another zone draws a warning, and
    // its path uses `region`, which keeps the files of eu and us apart. `stock` has one constant
    // path, which clashes between schedules, and one with `run.schedule`, which doesn't. `plain`
    // has neither timezone nor destination, so cases about other things can use it without drawing
    // those warnings. The two `x` folders make the selector `x` ambiguous.
    p.file("kiv_project.yml", project_file)
        .file("profiles.yml", "destinations:\n  files: {targets: {dev: {type: local}}}\n")
        .file("sets.yml", "eu: {vars: {region: eu}}\nus: {vars: {region: us}}\n")
        .file("reports/sales/sales.yml",
              "queries: [orders]\nsets: [eu, us]\ntimezone: Asia/Tokyo\n"
              "output: {destination: [{profile: files, path: \"out/{{ run.date }}-{{ var('region') "
              "}}.csv\"}]}\n")
        .file("reports/sales/orders.sql", "select 1")
        .file("reports/stock/stock.yml",
              "queries: [items]\ntags: [nightly]\n"
              "output: {destination: [{profile: files, path: 'stock.csv'}, {profile: files, path: \"{{ "
              "run.schedule }}.csv\"}]}\n")
        .file("reports/stock/items.sql", "select 1")
        .file("reports/plain/plain.yml", "queries: [p]\n")
        .file("reports/plain/p.sql", "select 1")
        .folder("reports/a/x")
        .folder("reports/b/x");
}

// The default project file sets no timezone, and schedules that name none then fire in UTC. The
// project comes in by reference because callers need it again to turn the result into findings
// text.
LoadResult load_with(TempProject& p, const Files& files, const std::string& project_file = "name: shop\n") {
    write_reports(p, project_file);
    for (const auto& [path, text] : files) p.file(path, text);
    return p.load({}, pattern_services());
}

struct ScheduleCase {
    const char* what;
    Files files;
    // Findings are expected by file and then by line, whichever check made them, so those on
    // reports/ come before those on schedules.yml, and those on timings.yml come last.
    std::string findings;
};

void check_cases(const std::vector<ScheduleCase>& cases) {
    for (const ScheduleCase& c : cases) {
        TempProject p;
        EXPECT_EQ(p.findings(load_with(p, c.files)), c.findings) << c.what;
    }
}

TEST(Schedules, Timings) {
    check_cases({
        {"names, duplicates, unknown keys, recurrence and zone problems; the unused in name order",
         {{"timings.yml",
           "daily: {cron: '0 6 * * *'}\n"
           "weekly: {cron: '0 7 * * 1'}\n"
           "1bad: {cron: '0 6 * * *'}\n"
           "broken: {every: {days: 0}, starting: 2026-01-01}\n"
           "odd: {cron: '0 6 * * *', colour: red}\n"
           "zoned: {cron: '0 6 * * *', timezone: Mars/Base}\n"
           "flat: 5\n"
           "midnight: {every: {days: 1}, starting: 2026-01-01}\n"},
          {"zz/timings.yml", "daily: {cron: '0 9 * * *'}\n"},
          {"zz/x/timings.yml", "\ndaily: {cron: '0 10 * * *'}\n"},
          {"schedules.yml", "- {name: s1, report: stock, timing: daily}\n"}},
         "warning[unused-timing]: timings.yml:2: timing `weekly` isn't used by any schedule\n"
         "error[invalid-timing]: timings.yml:3: timing name `1bad` must be letters, digits and `_`, not "
         "starting with a digit\n"
         "error[invalid-timing]: timings.yml:4: timing `broken`: `every.days` must be a positive whole "
         "number\n"
         "error[invalid-timing]: timings.yml:5: timing `odd`: unknown key `colour`\n"
         "error[invalid-timezone]: timings.yml:6: timing `zoned`: `timezone`: `Mars/Base` isn't a timezone; "
         "use an IANA name such as `UTC` or `Australia/Sydney`\n"
         "error[invalid-timing]: timings.yml:7: timing `flat` must be a map, e.g. `{cron: \"0 6 1 * *\", "
         "timezone: Australia/Sydney}`\n"
         "warning[schedule-no-time]: timings.yml:8: timing `midnight`: no time of day is given, so it fires "
         "at 00:00 in its timezone; set `at: \"HH:MM\"` to say when\n"
         "warning[unused-timing]: timings.yml:8: timing `midnight` isn't used by any schedule\n"
         "error[duplicate-timing-name]: zz/timings.yml:1: timing `daily` is already declared at "
         "timings.yml:1; timing names must be unique\n"
         "error[duplicate-timing-name]: zz/x/timings.yml:2: timing `daily` is already declared at "
         "timings.yml:1; timing names must be unique"},
    });
}

TEST(Schedules, ScheduleIdentityAndSwitch) {
    check_cases({
        {"names, a duplicate naming the latest place, vars, unknown keys, enabled",
         {{"schedules.yml",
           "- {name: s1, report: plain, cron: '0 6 * * *'}\n"
           "- {name: s1, report: plain, cron: '0 6 * * *'}\n"
           "- {name: s1, report: plain, cron: '0 6 * * *'}\n"
           "- {name: 9x, report: plain, cron: '0 6 * * *'}\n"
           "- {report: plain, cron: '0 6 * * *'}\n"
           "- {name: v, report: plain, cron: '0 6 * * *', vars: [a]}\n"
           "- {name: k, report: plain, cron: '0 6 * * *', colour: red}\n"
           "- {name: e, report: plain, cron: '0 6 * * *', enabled: 'yes'}\n"
           "- {name: z, report: plain, cron: '0 6 * * *', timezone: Mars/Base}\n"}},
         "error[duplicate-schedule-name]: schedules.yml:2: schedule `s1` is already declared at "
         "schedules.yml:1; schedule names must be unique\n"
         "error[duplicate-schedule-name]: schedules.yml:3: schedule `s1` is already declared at "
         "schedules.yml:2; schedule names must be unique\n"
         "error[invalid-schedule]: schedules.yml:4: schedule name `9x` must be letters, digits and `_`, not "
         "starting with a digit\n"
         "error[invalid-schedule]: schedules.yml:5: every schedule needs a `name`\n"
         "error[invalid-schedule]: schedules.yml:6: schedule `v`: `vars` must be a map\n"
         "error[invalid-schedule]: schedules.yml:7: unknown schedule key `colour`\n"
         "error[invalid-schedule]: schedules.yml:8: schedule `e`: `enabled` must be true or false\n"
         "error[invalid-timezone]: schedules.yml:9: schedule `z`: `timezone`: `Mars/Base` isn't a timezone; "
         "use an IANA name such as `UTC` or `Australia/Sydney`"},
    });
}

TEST(Schedules, TimingReferences) {
    check_cases({
        {"keys beside a named timing in file order; unknown and rejected timings; inline problems",
         {{"timings.yml", "a: {cron: '0 6 * * *'}\nb: {cron: '0 7 * * *'}\n1bad: {cron: '0 6 * * *'}\n"},
          {"schedules.yml",
           "- {name: s1, report: plain, timing: a, at: '07:00'}\n"
           "- name: s2\n  report: plain\n  timezone: UTC\n  timing: b\n  cron: '0 1 * * *'\n  at: '07:00'\n"
           "- {name: s3, report: plain, timing: nowhere}\n"
           "- {name: s4, report: plain, timing: 1bad}\n"
           "- {name: s5, report: plain, every: {days: 0}, starting: 2026-01-01}\n"
           "- {name: s6, report: plain, timing: 5, cron: '0 6 * * *'}\n"
           "- {name: s7, report: plain}\n"
           "- {name: s8, report: plain, every: {days: 1}, starting: 2026-01-01}\n"}},
         "error[invalid-schedule]: schedules.yml:1: schedule `s1` uses timing `a`, so it can't set `at` too; "
         "change the timing, or give the schedule its own timing instead\n"
         "error[invalid-schedule]: schedules.yml:2: schedule `s2` uses timing `b`, so it can't set "
         "`timezone`, `cron` and `at` too; change the timing, or give the schedule its own timing instead\n"
         "error[unknown-timing]: schedules.yml:8: schedule `s3`: no timing `nowhere`; valid names: a, b\n"
         "error[invalid-schedule]: schedules.yml:10: `every.days` must be a positive whole number\n"
         "error[invalid-schedule]: schedules.yml:11: schedule `s6`: `timing` must be the name of a timing in "
         "timings.yml\n"
         "error[invalid-schedule]: schedules.yml:12: a schedule needs exactly one of `timing`, `cron`, "
         "`every` or `rrule`\n"
         "warning[schedule-no-time]: schedules.yml:13: schedule `s8`: no time of day is given, so it fires "
         "at 00:00 in its timezone; set `at: \"HH:MM\"` to say when\n"
         "error[invalid-timing]: timings.yml:3: timing name `1bad` must be letters, digits and `_`, not "
         "starting with a digit"},
        {"no timings at all",
         {{"schedules.yml", "- {name: s1, report: plain, timing: nowhere}\n"}},
         "error[unknown-timing]: schedules.yml:1: schedule `s1`: no timing `nowhere`; the project has no "
         "timings.yml entries"},
    });
}

TEST(Schedules, WhatTheyRun) {
    // The first ten entries give one error each and nothing more: `s9` would fire in UTC for a
    // report that renders in Asia/Tokyo, but gets just the finding about the missing Set `asia`.
    // `s11` passes those checks and so reaches the timezone warning. sources.yml declares `shop`,
    // so the finding on `source:crm` has a declared source to show.
    check_cases({
        {"report, Set and selector checks",
         {{"sources.yml", "sources: [{name: shop, tables: [{name: orders}]}]\n"},
          {"schedules.yml",
           "- {name: s1, select: stock, report: stock, cron: '0 6 * * *'}\n"
           "- {name: s2, select: stock, set: eu, cron: '0 6 * * *'}\n"
           "- {name: s3, select: 'tag:nobody', cron: '0 6 * * *'}\n"
           "- {name: s4, select: x, cron: '0 6 * * *'}\n"
           "- {name: s5, select: nothing, cron: '0 6 * * *'}\n"
           "- {name: s6, select: 'source:crm', cron: '0 6 * * *'}\n"
           "- {name: s7, report: nowhere, cron: '0 6 * * *'}\n"
           "- {name: s8, report: stock, set: eu, cron: '0 6 * * *'}\n"
           "- {name: s9, report: sales, set: asia, cron: '0 6 * * *'}\n"
           "- {name: s10, report: 5, cron: '0 6 * * *'}\n"
           "- {name: s11, report: sales, set: eu, cron: '0 6 * * *'}\n"}},
         "error[invalid-schedule]: schedules.yml:1: use either `select:` or `report:`, not both\n"
         "error[invalid-schedule]: schedules.yml:2: `set:` only applies with `report:`\n"
         "error[selector-matches-nothing]: schedules.yml:3: selector `tag:nobody` matches no report\n"
         "error[ambiguous-selector]: schedules.yml:4: \"x\" matches more than one location — use the dotted "
         "form to disambiguate:\n"
         "  a.x   (reports/a/x/)\n"
         "  b.x   (reports/b/x/)\n"
         "error[selector-matches-nothing]: schedules.yml:5: selector `nothing` matches no report name, tag "
         "or folder\n"
         "error[unknown-source]: schedules.yml:6: selector `source:crm`: no source `crm` (declared: shop)\n"
         "error[selector-matches-nothing]: schedules.yml:7: report `nowhere` doesn't exist\n"
         "error[selector-matches-nothing]: schedules.yml:8: report `stock` has no Set `eu`\n"
         "error[selector-matches-nothing]: schedules.yml:9: report `sales` has no Set `asia`\n"
         "error[invalid-schedule]: schedules.yml:10: schedule `s10` needs `report:` (optionally with `set:`) "
         "or `select:`\n"
         "warning[schedule-timezone-mismatch]: schedules.yml:11: schedule `s11` fires in UTC but report "
         "`sales` renders in Asia/Tokyo, so its run date is Asia/Tokyo's date at the firing time; set "
         "`timezone:` on the schedule to fire and render in one timezone"},
    });
}

// Paths are compared as rendered for a fixed run date, 2026-01-01, so the expected text doesn't
// depend on the day of the test. `morning` and `evening` both give `out/2026-01-01-eu.csv`, and
// the same happens for `us`. `tokyo` sets `region` to jp, which makes its path
// `out/2026-01-01-jp.csv`, and its zone equals the report's, so it draws no warning. For `stock`
// the constant path clashes, while `run.schedule` gives `morning.csv` and `evening.csv`.
TEST(Schedules, CrossChecks) {
    // In the `twin` case `swapped` renders 2.csv and 1.csv, `other` 3.csv and 4.csv, `plain` the
    // defaults 1.csv and 2.csv, and `again` 2.csv twice, since its `b` falls back to 2. Three of
    // the six pairs share a path. `swapped` and `plain` share both files, and the finding names
    // 2.csv because `swapped` has it first. The two equal paths within `again` give no finding.
    check_cases({
        {"paths from the run date alone clash; a schedule's name in the path does not; zones differ",
         {{"schedules.yml",
           "- {name: morning, select: 'sales stock', cron: '0 6 * * *'}\n"
           "- {name: evening, select: 'sales stock', cron: '0 18 * * *'}\n"
           "- {name: tokyo, report: sales, set: eu, cron: '0 6 * * *', timezone: Asia/Tokyo, vars: {region: "
           "jp}}\n"}},
         "warning[schedule-path-clash]: reports/sales/sales.yml: schedules `morning` and `evening` both run "
         "report `sales`, Set `eu`, and deliver to `out/2026-01-01-eu.csv`; the second overwrites the first "
         "— put a schedule var or `run.schedule` in the path\n"
         "warning[schedule-path-clash]: reports/sales/sales.yml: schedules `morning` and `evening` both run "
         "report `sales`, Set `us`, and deliver to `out/2026-01-01-us.csv`; the second overwrites the first "
         "— put a schedule var or `run.schedule` in the path\n"
         "warning[schedule-path-clash]: reports/stock/stock.yml: schedules `morning` and `evening` both run "
         "report `stock` and deliver to `stock.csv`; the second overwrites the first — put a schedule var or "
         "`run.schedule` in the path\n"
         "warning[schedule-timezone-mismatch]: schedules.yml:1: schedule `morning` fires in UTC but report "
         "`sales` renders in Asia/Tokyo, so its run date is Asia/Tokyo's date at the firing time; set "
         "`timezone:` on the schedule to fire and render in one timezone\n"
         "warning[schedule-timezone-mismatch]: schedules.yml:2: schedule `evening` fires in UTC but report "
         "`sales` renders in Asia/Tokyo, so its run date is Asia/Tokyo's date at the firing time; set "
         "`timezone:` on the schedule to fire and render in one timezone"},
        {"every pair of a Binding's schedules that shares a path, in pair order, named by the earlier "
         "one's first shared path",
         {{"reports/twin/twin.yml",
           "queries: [t]\n"
           "output: {destination: [{profile: files, path: \"{{ var('a', '1') }}.csv\"}, {profile: files, "
           "path: \"{{ var('b', '2') }}.csv\"}]}\n"},
          {"reports/twin/t.sql", "select 1"},
          {"schedules.yml",
           "- {name: swapped, report: twin, cron: '0 6 * * *', vars: {a: '2', b: '1'}}\n"
           "- {name: other, report: twin, cron: '0 7 * * *', vars: {a: '3', b: '4'}}\n"
           "- {name: plain, report: twin, cron: '0 8 * * *'}\n"
           "- {name: again, report: twin, cron: '0 9 * * *', vars: {a: '2'}}\n"}},
         "warning[schedule-path-clash]: reports/twin/twin.yml: schedules `swapped` and `plain` both run "
         "report `twin` and deliver to `2.csv`; the second overwrites the first — put a schedule var or "
         "`run.schedule` in the path\n"
         "warning[schedule-path-clash]: reports/twin/twin.yml: schedules `swapped` and `again` both run "
         "report `twin` and deliver to `2.csv`; the second overwrites the first — put a schedule var or "
         "`run.schedule` in the path\n"
         "warning[schedule-path-clash]: reports/twin/twin.yml: schedules `plain` and `again` both run report "
         "`twin` and deliver to `2.csv`; the second overwrites the first — put a schedule var or "
         "`run.schedule` in the path"},
    });
}

// The firing zone of a schedule without one is kiv_project.yml's `timezone`.
TEST(Schedules, FireInTheProjectsZone) {
    TempProject p;
    const LoadResult result = load_with(p,
                                        {{"schedules.yml",
                                          "- {name: s, report: plain, cron: '0 6 * * *'}\n"
                                          "- {name: t, report: sales, set: eu, cron: '0 6 * * *'}\n"}},
                                        "name: shop\ntimezone: Europe/Berlin\n");
    // Neither schedule names a zone, so both fire in Europe/Berlin. `s` runs `plain`, which has no
    // timezone to differ from, and `t` is left as the one with a warning.
    EXPECT_EQ(
        p.findings(result),
        "warning[schedule-timezone-mismatch]: schedules.yml:2: schedule `t` fires in Europe/Berlin but "
        "report `sales` renders in Asia/Tokyo, so its run date is Asia/Tokyo's date at the firing time; set "
        "`timezone:` on the schedule to fire and render in one timezone");
}

// One timing is rejected here, yet the load still gives a project that keeps the schedules in file
// order, and the checks below index them by that order.
TEST(Schedules, WhatTheProjectKeeps) {
    TempProject p;
    const LoadResult result = load_with(
        p,
        {{"timings.yml", "monthly: {cron: '0 6 1 * *', timezone: Europe/Paris}\n1bad: {cron: '0 6 * * *'}\n"},
         {"schedules.yml",
          "- {name: a, report: sales, set: eu, timing: monthly, vars: {region: x}}\n"
          "- {name: b, select: 'tag:nightly', every: {days: 1}, starting: 2026-01-01, at: '05:00', enabled: "
          "false}\n"
          "- {name: c, report: stock, timing: 1bad}\n"
          "- {name: d, report: sales, cron: '0 7 * * *'}\n"}});
    ASSERT_TRUE(result.project);
    const Project& project = *result.project;
    ASSERT_EQ(project.schedules.size(), 4u) << p.findings(result);
    const Schedule& a = project.schedules[0];
    EXPECT_EQ(a.timing_name, "monthly");
    // The schedule names no zone itself; this one comes from the timing `monthly`, as does the
    // cron text.
    EXPECT_EQ(a.timezone, "Europe/Paris");
    EXPECT_EQ(a.timing.cron, nlohmann::ordered_json("0 6 1 * *"));
    // These are the schedule's own vars: the `region: eu` of its Set isn't mixed in here.
    EXPECT_EQ(a.vars.dump(), R"({"region":"x"})");
    EXPECT_EQ(a.file, "schedules.yml");
    EXPECT_EQ(a.line, 1u);
    const Schedule& b = project.schedules[1];
    EXPECT_FALSE(b.enabled);
    // Comparing the dumped text checks the order of the keys too. The unquoted date 2026-01-01
    // comes back as a string.
    EXPECT_EQ(timing_keys_json(b.timing).dump(),
              R"({"every":{"days":1},"starting":"2026-01-01","at":"05:00"})");
    // Neither the schedule nor the project file names a zone, and the load leaves that open
    // instead of storing UTC.
    EXPECT_EQ(b.timezone, std::nullopt);
    // A schedule on a rejected timing stays with an empty timing, which never fires.
    const Schedule& c = project.schedules[2];
    EXPECT_EQ(c.timing_name, "1bad");
    EXPECT_EQ(c.timing, Timing{});
    // The window spans 31 days, 86400 * 31 = 2678400 seconds, long enough for a daily or weekly
    // timing to fire.
    const auto firings = expand_one_schedule(timing_keys_json(c.timing), dates::utc_zone(),
                                             dates::Instant{0, 0}, dates::Instant{86400 * 31, 0});
    // An empty timing gives no value at all, which is not the same as an empty list of firings.
    EXPECT_FALSE(firings);

    // Gives one line per Binding of the named report: the Set's name, or `-` for a Binding without
    // one, then the schedules that run it.
    const auto bindings = [&](const std::string& report) {
        std::vector<std::string> lists;
        for (const Report& r : project.reports) {
            if (r.name != report) continue;
            for (const Set& binding : r.sets) {
                std::string line = binding.name.value_or("-") + ":";
                for (const std::string& name : binding.schedules) line += " " + name;
                lists.push_back(line);
            }
        }
        return lists;
    };
    // `a` names the Set eu and is listed there alone; `d` names no Set and so is listed for both.
    EXPECT_EQ(bindings("sales"), (std::vector<std::string>{"eu: a d", "us: d"}));
    // `b` reaches `stock` through the tag `nightly`. It is listed although it is disabled, and `c`
    // although its timing was rejected, so being listed here doesn't mean that a schedule will
    // fire.
    EXPECT_EQ(bindings("stock"), (std::vector<std::string>{"-: b c"}));
}

}  // namespace
}  // namespace kiv::testing
