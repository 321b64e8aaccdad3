// `kiv schedule ls` on fixture projects: the text table and the schedule document byte for byte,
// the window and request errors with their exit codes, the warnings of schedules that can't be
// listed, and what the loaded project may get wrong without stopping the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

namespace fs = std::filesystem;
using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// Taken from the source tree, so the test doesn't depend on the folder it's started in.
const fs::path goldens = fs::path(KIV_SOURCE_DIR) / "tests/fixtures/schedule-ls";

// Read in binary, so the comparison is byte for byte. A missing golden reads as empty and fails
// the comparison as soon as kiv prints something.
std::string golden(const char* name) {
    std::ifstream in(goldens / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Five schedules in three zones (one paused), a named timing, a report with two Sets and one
// without; no profiles.yml, which listing doesn't need.
void write_schedules_project(const SampleFolder& project) {
    // The project's zone applies to the schedules that name none: nightly and month_end fire in
    // Berlin time, while howe has a zone of its own and morning gets one from its timing.
    project.file("kiv_project.yml", "name: shop\ndefault_profile: shop\ntimezone: Europe/Berlin\n");
    project.file("sets.yml", "eu:\n  vars: {region: eu}\nus:\n  vars: {region: us}\n");
    project.file("reports/sales/sales.yml", "queries: [sales]\noutput:\n  - {name: sales, format: csv}\n");
    project.file("reports/sales/sales.sql", "select 1 as a\n");
    project.file("reports/stock/stock.yml",
                 "queries: [stock]\nsets: [eu, us]\noutput:\n  - {name: stock, format: csv}\n");
    project.file("reports/stock/stock.sql", "select 2 as b\n");
    project.file("timings.yml", "weekday_mornings: {cron: '0 6 * * 1-5', timezone: Australia/Sydney}\n");
    // The times are picked for their edges. In Berlin 02:30 doesn't exist on 2024-03-31, when
    // clocks go from 02:00 to 03:00, and BYMONTHDAY=-1 is the last day of a month, whatever its
    // length. Changing a schedule here changes the goldens and the expected texts below.
    project.file("schedules.yml",
                 "- {name: nightly, report: sales, cron: '30 2 * * *'}\n"
                 "- {name: morning, select: 'sales stock', timing: weekday_mornings}\n"
                 "- name: month_end\n  report: stock\n  set: eu\n  rrule: 'FREQ=MONTHLY;BYMONTHDAY=-1'\n"
                 "  at: '23:00'\n  starting: 2024-01-01\n  vars: {closing: true, depth: 2}\n"
                 "- {name: howe, report: sales, cron: '10 2 * * *', timezone: Australia/Lord_Howe}\n"
                 "- {name: retired, report: stock, cron: '0 5 * * *', enabled: false}\n");
}

// The arguments are taken by value because the command words are put in front of them, so a shared
// list such as march_window stays as it is.
kiv_e2e::Result schedule_ls(const SampleFolder& project, std::vector<std::string> args) {
    args.insert(args.begin(), {"schedule", "ls", "--project-dir", project.path()});
    return run_kiv(args, {.unset = kiv_e2e::run_settings_variables});
}

// Around the night Berlin moves its clocks to summer time, and a month's end.
const std::vector<std::string> march_window = {"--from", "2024-03-30", "--to", "2024-04-02"};

TEST(ScheduleLs, TextTableShowsEachFiringInItsZone) {
    SampleFolder project;
    write_schedules_project(project);
    const auto r = schedule_ls(project, march_window);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, golden("march.txt"));
    EXPECT_EQ(r.err, "");
    // Listing writes nothing, not even the manifest.
    EXPECT_FALSE(project.exists("target"));
}

// The second call only adds `--split`, so a difference between the two goldens comes from that
// option alone.
TEST(ScheduleLs, JsonDocumentWholeAndSplit) {
    SampleFolder project;
    write_schedules_project(project);
    std::vector<std::string> args = march_window;
    args.insert(args.end(), {"--output", "json"});
    const auto whole = schedule_ls(project, args);
    EXPECT_EQ(whole.code, 0) << whole.err;
    EXPECT_EQ(whole.out, golden("march.json"));
    EXPECT_EQ(whole.err, "");
    args.push_back("--split");
    const auto split = schedule_ls(project, args);
    EXPECT_EQ(split.code, 0) << split.err;
    EXPECT_EQ(split.out, golden("march-split.json"));
}

TEST(ScheduleLs, LimitsSelectionAndEmptyWindows) {
    SampleFolder project;
    write_schedules_project(project);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The first case shows that the limit counts per schedule, since `--limit 1` gives two rows,
    // and that a schedule named twice is listed once. In the second, the window runs from 22:00Z
    // to 00:31Z: month_end at 23:00 CEST is 21:00Z, an hour too early, while nightly at 02:30 CEST
    // is 00:30Z, a minute before the end. The third has no firing, which is still a success. The
    // paused line is missing from the first case because `retired` isn't among the schedules asked
    // for.
    const Case cases[] = {
        {{"--from", "2024-03-30", "--to", "2024-04-02", "--limit", "1", "--schedule", "nightly", "--schedule",
          "month_end", "--schedule", "nightly"},
         "TIME                   SCHEDULE   REPORTS\n"
         "2024-03-30 02:30 CET   nightly    sales\n"
         "2024-03-31 23:00 CEST  month_end  stock/eu\n"},
        // Several selectors make one, joined by blanks.
        {{"--from", "2024-04-01T00:00:00+02:00", "--to", "2024-04-01T00:31:00Z", "-s", "sales", "-s",
          "stock"},
         "TIME                   SCHEDULE  REPORTS\n"
         "2024-04-01 02:30 CEST  nightly   sales\n"
         "Paused: retired (enabled: false)\n"},
        {{"--from", "2024-04-02T12:00:00Z", "--to", "2024-04-02T13:00:00Z"},
         "No firings from 2024-04-02T12:00:00Z to 2024-04-02T13:00:00Z\nPaused: retired (enabled: false)\n"},
    };
    for (const Case& c : cases) {
        const auto r = schedule_ls(project, c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        // The second argument is the `--from` value, which differs in each case and so names the
        // one that failed.
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, "");
    }
    // Text output shows five firings per schedule unless told otherwise; JSON shows them all.
    const auto text =
        schedule_ls(project, {"--from", "2024-04-01", "--to", "2024-04-20", "--schedule", "nightly"});
    // Six line ends are the header and five firings. The paused schedule isn't selected, so it
    // adds no line.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 6) << text.out;
    const auto json = schedule_ls(
        project, {"--from", "2024-04-01", "--to", "2024-04-20", "--schedule", "nightly", "--output", "json"});
    // A bare date is midnight UTC, and nightly fires at 00:30Z in April. The firings of 1 to 19
    // April are inside, and that of the 20th comes half an hour after the end.
    EXPECT_EQ(nlohmann::json::parse(json.out)["occurrences"].size(), 19u);
}

TEST(ScheduleLs, WindowDefaultsToTheCurrentMinuteAndThirtyFiveDays) {
    SampleFolder project;
    write_schedules_project(project);
    // Rounded down because the window starts on a full minute: a call at 12:00:40 may give
    // 12:00:00, which is earlier than the unrounded clock. The upper bound stays unrounded, as the
    // minute may turn during the call.
    const auto before = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
    const auto r = schedule_ls(project, {"--output", "json", "--schedule", "nightly"});
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(r.code, 0) << r.err;
    const auto window = nlohmann::json::parse(r.out)["window"];
    // timegm reads the fields as UTC; mktime would shift them by the zone of the machine. The
    // struct starts zeroed because get_time fills only the fields in its format.
    const auto parse = [](const std::string& text) {
        std::tm tm = {};
        std::istringstream(text) >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
        return std::chrono::system_clock::from_time_t(timegm(&tm));
    };
    const auto from = parse(window["from"]);
    EXPECT_GE(from, before);
    EXPECT_LE(from, after);
    EXPECT_TRUE(window["from"].get<std::string>().ends_with(":00Z"));
    // Exact equality holds because both ends are compared with each other, not with the test's
    // clock.
    EXPECT_EQ(parse(window["to"]) - from, std::chrono::hours(24 * 35));
}

TEST(ScheduleLs, WindowAndRequestErrorsWithTheirExitCodes) {
    SampleFolder project;
    write_schedules_project(project);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // A window that can't be read, is empty, runs backwards or is too long exits with 2; a
    // schedule or selector that matches nothing exits with 1. Equal ends count as empty. From
    // 2024-05-01 to 2025-05-02 is 365 + 1 = 366 days, so the case that ends one second later is
    // the first length refused.
    const Case cases[] = {
        {{"--from", "2024-13-01"},
         2,
         "error: --from: `2024-13-01` isn't a date (YYYY-MM-DD) or an RFC 3339 date-time\n"},
        // A date-time needs its offset: there is no zone to read it in.
        {{"--from", "2024-05-01T06:00:00"},
         2,
         "error: --from: `2024-05-01T06:00:00` isn't a date (YYYY-MM-DD) or an RFC 3339 date-time\n"},
        {{"--from", "2024-05-01", "--to", "soon"},
         2,
         "error: --to: `soon` isn't a date (YYYY-MM-DD) or an RFC 3339 date-time\n"},
        {{"--from", "2024-05-01", "--to", "2024-05-01T00:00:00Z"},
         2,
         "error: --to (2024-05-01T00:00:00Z) must be after --from (2024-05-01T00:00:00Z)\n"},
        {{"--from", "2024-05-02", "--to", "2024-05-01"},
         2,
         "error: --to (2024-05-01T00:00:00Z) must be after --from (2024-05-02T00:00:00Z)\n"},
        {{"--from", "2024-05-01", "--to", "2025-05-02T00:00:01Z"},
         2,
         "error: the window from 2024-05-01T00:00:00Z to 2025-05-02T00:00:01Z is longer than 366 days; ask "
         "for "
         "less, in several calls if needed\n"},
        {{"--from", "2024-05-01", "--schedule", "hourly"},
         1,
         "error: no schedule `hourly`; valid names: nightly, morning, month_end, howe, retired\n"},
        {{"--from", "2024-05-01", "-s", "nowhere"},
         1,
         "error: selector `nowhere` matches no report name, tag or folder\n"},
    };
    for (const Case& c : cases) {
        const auto r = schedule_ls(project, c.args);
        EXPECT_EQ(r.code, c.code) << c.err;
        EXPECT_EQ(r.err, c.err);
        // A refused request prints nothing on stdout, so a program reading it never gets part of a
        // listing.
        EXPECT_EQ(r.out, "");
    }
    // Exactly 366 days pass.
    EXPECT_EQ(
        schedule_ls(project, {"--from", "2024-05-01", "--to", "2025-05-02", "--schedule", "nightly"}).code,
        0);
    const auto zero = schedule_ls(project, {"--limit", "0"});
    EXPECT_EQ(zero.code, 2);
    // The upper end is the largest 64-bit unsigned number. Only the range is looked for, so the
    // wording around it may change.
    EXPECT_NE(zero.err.find("0 is not in 1..18446744073709551615"), std::string::npos) << zero.err;
}

TEST(ScheduleLs, OnlyErrorsAboutSchedulesAndReportsStopTheListing) {
    SampleFolder project;
    write_schedules_project(project);
    // A broken profiles file and a report naming a profile nobody declares.
    project.file("profiles.yml", "connections: [nope]\n");
    // Listing needs the report to exist, but not the connection it would run on.
    project.file("reports/sales/sales.yml",
                 "queries: [sales]\nprofile: elsewhere\noutput:\n  - {name: sales, format: csv}\n");
    // One hour from midnight UTC is enough to hold the nightly firing at 00:30Z.
    const auto listed = schedule_ls(project, {"--from", "2024-04-01", "--to", "2024-04-01T01:00:00Z"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "TIME                   SCHEDULE  REPORTS\n"
              "2024-04-01 02:30 CEST  nightly   sales\n"
              "Paused: retired (enabled: false)\n");

    // Minutes go from 0 to 59, so 61 makes the schedule itself invalid. Unlike the broken profile,
    // that stops the listing.
    project.file("schedules.yml", "- {name: nightly, report: sales, cron: '61 2 * * *'}\n");
    const auto stopped = schedule_ls(project, {"--from", "2024-04-01"});
    EXPECT_EQ(stopped.code, 2);
    EXPECT_EQ(stopped.out, "");
    // Only the start and the end of the message are fixed: the code with its file and line, and
    // the closing advice. The explanation between them may be reworded.
    EXPECT_TRUE(stopped.err.starts_with("error[invalid-schedule]: schedules.yml:1: ")) << stopped.err;
    EXPECT_TRUE(
        stopped.err.ends_with("\nerror: the project has errors; fix them first (see `kiv validate`)\n"))
        << stopped.err;
}

// A secret written in a profile never leaves in a listing, whichever output.
TEST(ScheduleLs, SecretsAreMaskedInBothOutputs) {
    SampleFolder project;
    write_schedules_project(project);
    // The password makes this value a secret of the project, to be masked wherever it turns up.
    project.file("profiles.yml",
                 "connections:\n  shop:\n    targets:\n      dev: {type: sqlite, path: shop.db, password: "
                 "hunter2hunter2}\n");
    // The same value is used as the schedule's name and in a variable, so it would reach both the
    // SCHEDULE column of the table and the `vars` of the JSON document.
    project.file("schedules.yml",
                 "- {name: hunter2hunter2, report: sales, cron: '30 2 * * *', vars: {note: "
                 "hunter2hunter2}}\n");
    const std::vector<std::string> day = {"--from", "2024-04-01", "--to", "2024-04-02"};
    const auto text = schedule_ls(project, day);
    EXPECT_EQ(text.code, 0) << text.err;
    // Searching for the first half of the value also catches a secret that is only partly masked.
    EXPECT_EQ(text.out.find("hunter2"), std::string::npos) << text.out;
    // Without this check an empty listing would pass too: the mask shows that the row was printed.
    EXPECT_NE(text.out.find("*****"), std::string::npos) << text.out;
    std::vector<std::string> json_args = day;
    json_args.insert(json_args.end(), {"--output", "json"});
    const auto json = schedule_ls(project, json_args);
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out.find("hunter2"), std::string::npos) << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.out)["occurrences"][0]["vars"]["note"], "*****");
}

// Schedules whose firings can't be listed are warned about; the others are listed, and the
// command succeeds.
TEST(ScheduleLs, SchedulesThatCantBeListedAreWarnings) {
    SampleFolder project;
    write_schedules_project(project);
    // The window below has 365 days. `minutely` would fire 365 × 1440 = 525600 times and `dense`
    // 12 × 24 × 365 = 105120 times, both above 65535. nightly is there to show that one schedule's
    // failure doesn't hide another.
    project.file(
        "schedules.yml",
        "- {name: minutely, report: sales, cron: '* * * * *'}\n"
        "- {name: dense, report: sales, rrule: 'FREQ=HOURLY;BYMINUTE=0,5,10,15,20,25,30,35,40,45,50,55'}\n"
        "- {name: nightly, report: sales, cron: '30 2 * * *'}\n");
    const std::vector<std::string> year = {"--from", "2024-01-01", "--to", "2024-12-31"};
    const auto text = schedule_ls(project, year);
    EXPECT_EQ(text.code, 0);
    // Only the first row is compared; the rest of the year's listing isn't the point here.
    EXPECT_TRUE(
        text.out.starts_with("TIME                  SCHEDULE  REPORTS\n"
                             "2024-01-01 02:30 CET  nightly   sales\n"))
        << text.out;
    EXPECT_EQ(
        text.err,
        "warning[schedule-not-expandable]: schedule `minutely`: cron `* * * * *` fires too often to list\n"
        "warning[schedule-not-expandable]: schedule `dense`: rrule "
        "`FREQ=HOURLY;BYMINUTE=0,5,10,15,20,25,30,35,40,45,50,55` fires more than 65535 times in the window; "
        "ask for a shorter one\n");
    std::vector<std::string> json_args = year;
    json_args.insert(json_args.end(), {"--output", "json"});
    const auto json = schedule_ls(project, json_args);
    EXPECT_EQ(json.code, 0);
    // In JSON the warnings move into the document's `problems`, so stderr stays empty.
    EXPECT_EQ(json.err, "");
    const auto problems = nlohmann::json::parse(json.out)["problems"];
    // Must hold before the first entry is read below: indexing past the end of a constant JSON
    // array is undefined.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0]["schedule"], "minutely");
    // A shorter window lists every minute.
    const auto day = schedule_ls(project, {"--from", "2024-01-01", "--to", "2024-01-02", "--output", "json",
                                           "--schedule", "minutely"});
    // One day is 24 × 60 = 1440 firings, so it's the number in the window that rules a schedule
    // out, not its cron expression.
    EXPECT_EQ(nlohmann::json::parse(day.out)["occurrences"].size(), 1440u);
}

}  // namespace
