// The schedule document: what it lists of each schedule, the occurrences with the command line
// that runs them, the digests orchestrators compare, and the requests it refuses.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/schedules/schedule_digest.h"
#include "kiv-core/src/schedules/schedule_document.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// Builds a UTC instant by cutting fixed columns out of `date`, so the text must start with
// zero-padded `YYYY-MM-DD`. Whatever follows the tenth character is ignored, and an hour has to
// come in through `hour`: `at("2024-10-05", 12)` is that day's midnight plus 43,200 seconds.
dates::Instant at(std::string_view date, int hour = 0) {
    const auto n = [&](std::size_t pos, std::size_t len) {
        return std::stoi(std::string(date.substr(pos, len)));
    };
    return {dates::days_from_civil(n(0, 4), n(5, 2), n(8, 2)) * 86400 + hour * 3600, 0};
}

// Takes the timing as a JSON object so that each test can name just the keys it needs. A key
// outside the seven below is dropped silently, so a misspelt one leaves the schedule without that
// part of its timing. With no `zone` the schedule has no timezone of its own, and the document
// falls back to the project's.
Schedule schedule(std::string name, Json timing, std::optional<std::string> zone = std::nullopt) {
    Schedule s;
    s.name = std::move(name);
    for (auto& [key, value] : timing.items()) {
        if (key == "cron") s.timing.cron = value;
        if (key == "rrule") s.timing.rrule = value;
        if (key == "every") s.timing.every = value;
        if (key == "starting") s.timing.starting = value;
        if (key == "at") s.timing.at = value;
        if (key == "except") s.timing.except = value;
        if (key == "also") s.timing.also = value;
    }
    s.timezone = std::move(zone);
    return s;
}

// One binding of a report. An empty `set` stands for the unnamed binding, which the document shows
// as `"set":null` with the binding name `default`.
struct BindingSpec {
    std::optional<std::string> set;
    std::vector<std::string> schedules;
};

// Keeps the bindings in the order given. The digests cover that order, so changing it in a fixture
// changes the expected hashes.
Report report(std::string name, std::vector<BindingSpec> bindings) {
    Report r;
    r.name = std::move(name);
    for (BindingSpec& spec : bindings) {
        Set binding;
        binding.name = std::move(spec.set);
        binding.schedules = std::move(spec.schedules);
        r.sets.push_back(std::move(binding));
    }
    return r;
}

// Returns an empty object after a failed expansion because the `ASSERT_` macros can't be used in a
// function that returns a value. The failure is still recorded against the calling test.
Json document(const Project& project, OccurrenceRequest request) {
    auto listed = expand_schedule_occurrences(project, request);
    EXPECT_TRUE(listed) << listed.error().message;
    return listed ? *listed : Json::object();
}

// Both ends are midnight UTC, whatever zone the schedules use, and the end is excluded:
// `window("2024-06-03", "2024-06-04")` covers the 24 hours of 3 June UTC.
OccurrenceRequest window(std::string_view from, std::string_view to) {
    return {.from = at(from), .to = at(to)};
}

// The digest by another route than ours: the coreutils tool over the same bytes.
std::string sha256sum(const std::string& text) {
    testing::TempFolder folder;
    const auto path = folder / "text";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it. Binary mode keeps the bytes exactly as hashed by the code
    // under test.
    std::ofstream(path, std::ios::binary) << text;
    FILE* pipe = ::popen(("sha256sum " + path.string()).c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // 64 hex digits and a closing zero, which the conversion to `std::string` on return relies on.
    // Only the digits are read; the file name that the tool prints after them stays in the pipe.
    char digest[65] = {};
    EXPECT_EQ(std::fread(digest, 1, 64, pipe), 64u);
    ::pclose(pipe);
    return digest;
}

// The two schedules differ in each part that a digest covers: `nightly` inherits the project's
// zone, has vars and is bound by two reports, while `weekly` has its own zone, a named timing and
// no vars, is paused, and is bound twice by one report.
Project two_schedule_project() {
    Project project;
    project.name = "shop";
    project.timezone = "Europe/Berlin";
    Schedule nightly = schedule("nightly", {{"cron", "0 2 * * *"}});
    // Put in against byte order on purpose of the test: the digest text has `depth` before
    // `region`, so hashing the vars as inserted would give another digest.
    nightly.vars = {{"region", "eu"}, {"depth", 2}};
    Schedule weekly = schedule("weekly", {{"rrule", "FREQ=WEEKLY;BYDAY=MO"}, {"at", "06:00"}}, "UTC");
    weekly.timing_name = "mondays";
    weekly.enabled = false;
    project.schedules = {nightly, weekly};
    project.reports = {report("sales", {{std::nullopt, {"nightly"}}}),
                       report("stock", {{"eu", {"nightly", "weekly"}}, {"us", {"weekly"}}})};
    return project;
}

// Checks digests at two levels. Each schedule's definition is hashed after a `kiv_schedule_v1`
// line, and the project's digest is then taken over a map from schedule names to those hashes, so
// a change to one definition reaches the project's digest too.
TEST(ScheduleDocument, DigestsAreSha256OfTheCanonicalDefinitionText) {
    const Project project = two_schedule_project();
    // Written out by hand: keys in byte order at every depth, no white space, Bindings in order.
    const std::string nightly =
        "kiv_schedule_v1\n"
        R"({"bindings":[{"report":"sales","set":null},{"report":"stock","set":"eu"}],"enabled":true,)"
        R"("schedule":{"cron":"0 2 * * *"},"timezone":"Europe/Berlin","timing":null,)"
        R"("vars":{"depth":2,"region":"eu"}})";
    // A paused schedule is hashed like an active one, with `enabled` false. The named timing
    // appears twice over: as its name under `timing` and as its actual keys under `schedule`.
    // Missing vars are written as `{}`, not left out.
    const std::string weekly =
        "kiv_schedule_v1\n"
        R"({"bindings":[{"report":"stock","set":"eu"},{"report":"stock","set":"us"}],"enabled":false,)"
        R"("schedule":{"at":"06:00","rrule":"FREQ=WEEKLY;BYDAY=MO"},"timezone":"UTC","timing":"mondays",)"
        R"("vars":{}})";
    const std::string nightly_hash = sha256sum(nightly);
    const std::string weekly_hash = sha256sum(weekly);
    EXPECT_EQ(hash_schedule_definition(project, project.schedules[0]), nightly_hash);
    EXPECT_EQ(hash_schedule_definition(project, project.schedules[1]), weekly_hash);
    // The same tag line and compact form are used here, but the values are the finished hex
    // digests rather than the definitions.
    const std::string all =
        "kiv_schedule_v1\n{\"nightly\":\"" + nightly_hash + "\",\"weekly\":\"" + weekly_hash + "\"}";
    EXPECT_EQ(hash_schedules(project), sha256sum(all));

    // The document has to carry the same digests as the direct calls, since those are what its
    // readers compare.
    const Json listed = document(project, window("2024-06-01", "2024-06-02"));
    EXPECT_EQ(listed["project_hash"], sha256sum(all));
    EXPECT_EQ(listed["schedules"]["nightly"]["definition_hash"], nightly_hash);
    // Non-ASCII text is hashed as its UTF-8 bytes, not as escapes.
    Project named = project;
    named.schedules[0].vars = {{"city", "Zürich"}};
    EXPECT_EQ(hash_schedule_definition(named, named.schedules[0]),
              sha256sum("kiv_schedule_v1\n"
                        R"({"bindings":[{"report":"sales","set":null},{"report":"stock","set":"eu"}],)"
                        R"("enabled":true,"schedule":{"cron":"0 2 * * *"},"timezone":"Europe/Berlin",)"
                        R"("timing":null,"vars":{"city":"Zürich"}})"));
}

// Each case copies the project and changes one thing, so a digest that moves, or fails to, points
// to that change alone.
TEST(ScheduleDocument, DigestsFollowTheDefinitionOnly) {
    const Project project = two_schedule_project();
    const std::string nightly = hash_schedule_definition(project, project.schedules[0]);

    Project reordered = project;
    // `ordered_json` keeps insertion order, so these vars really are a different sequence; the
    // digest stays the same only because keys are sorted before hashing.
    reordered.schedules[0].vars = {{"depth", 2}, {"region", "eu"}};
    EXPECT_EQ(hash_schedule_definition(reordered, reordered.schedules[0]), nightly);

    Project swapped = project;
    // Bindings are an array, and array order counts: `nightly` now lists `stock`/`eu` before
    // `sales`, which gives a new digest although the same bindings are there.
    std::swap(swapped.reports[0], swapped.reports[1]);
    EXPECT_NE(hash_schedule_definition(swapped, swapped.schedules[0]), nightly);

    // The request chooses what is listed, never what the project's digest covers.
    const Json all = document(project, window("2024-06-01", "2024-06-02"));
    // Differs from the first request in window, names and selector at once, and the project's
    // digest must still match.
    OccurrenceRequest narrow = window("2025-01-01", "2025-01-03");
    narrow.names = {"weekly"};
    narrow.selector = "stock";
    const Json one = document(project, narrow);
    EXPECT_EQ(one["project_hash"], all["project_hash"]);
    EXPECT_EQ(one["schedules"].size(), 1u);
    EXPECT_TRUE(all["complete"]);
    EXPECT_FALSE(one["complete"]);
    OccurrenceRequest every_name = window("2024-06-01", "2024-06-02");
    // Naming every schedule still gives `complete` as false: the flag follows from whether the
    // request filters by name, not from whether anything was left out. The repeated `nightly` adds
    // no second entry.
    every_name.names = {"nightly", "weekly", "nightly"};
    const Json named = document(project, every_name);
    EXPECT_FALSE(named["complete"]);
    EXPECT_EQ(named["schedules"].size(), 2u);
}

// Each firing's UTC instant, its wall-clock time with the zone's offset, and its local date,
// where the zone skips or repeats time.
TEST(ScheduleDocument, FiringsCarryTheirZonesWallClockAndDate) {
    struct Case {
        const char* zone;
        Json timing;
        const char* from;
        const char* to;
        std::vector<std::array<const char*, 3>> firings;  // fires_at, fires_at_local, run_date
    };
    const Case cases[] = {
        // 02:30 doesn't exist on 31 March: it fires at 03:00 summer time.
        {"Europe/Berlin",
         {{"cron", "30 2 * * *"}},
         "2024-03-31",
         "2024-04-01",
         {{"2024-03-31T01:00:00Z", "2024-03-31T03:00:00+02:00", "2024-03-31"}}},
        // 02:30 happens twice on 27 October: once, at the earlier (summer-time) instant.
        {"Europe/Berlin",
         {{"cron", "30 2 * * *"}},
         "2024-10-27",
         "2024-10-28",
         {{"2024-10-27T00:30:00Z", "2024-10-27T02:30:00+02:00", "2024-10-27"}}},
        // Lord Howe moves its clocks by half an hour: 02:10 is skipped to 02:30.
        {"Australia/Lord_Howe",
         {{"cron", "10 2 * * *"}},
         "2024-10-05T12:00:00Z",
         "2024-10-06T12:00:00Z",
         {{"2024-10-05T15:30:00Z", "2024-10-06T02:30:00+11:00", "2024-10-06"}}},
        // Apia skipped 30 December 2011 whole: that day's 06:00 lands on 31 December's first minute.
        {"Pacific/Apia",
         {{"cron", "0 6 * * *"}},
         "2011-12-30",
         "2011-12-31",
         {{"2011-12-30T10:00:00Z", "2011-12-31T00:00:00+14:00", "2011-12-31"},
          {"2011-12-30T16:00:00Z", "2011-12-31T06:00:00+14:00", "2011-12-31"}}},
        // The local date, not the UTC one.
        {"Australia/Sydney",
         {{"cron", "0 6 10 6 *"}},
         "2024-06-09",
         "2024-06-11",
         {{"2024-06-09T20:00:00Z", "2024-06-10T06:00:00+10:00", "2024-06-10"}}},
    };
    for (const Case& c : cases) {
        Project project;
        project.name = "p";
        project.schedules = {schedule("s", c.timing, c.zone)};
        // Tells the two forms of a bound apart by length. Ten characters are a date at midnight;
        // for `2024-10-05T12:00:00Z` the first ten go to `at` and the two after the `T` give hour
        // 12. Minutes and seconds are not read, so bounds must fall on a whole hour.
        const auto bound = [](const char* text) {
            return std::string_view(text).size() == 10
                       ? at(text)
                       : at(std::string_view(text).substr(0, 10), std::stoi(std::string(text + 11, 2)));
        };
        const Json listed = document(project, {.from = bound(c.from), .to = bound(c.to)});
        // Has to be an `ASSERT_`, because the loop below indexes the listed occurrences by the
        // expected count.
        ASSERT_EQ(listed["occurrences"].size(), c.firings.size()) << c.zone << listed.dump(1);
        for (std::size_t i = 0; i < c.firings.size(); ++i) {
            const Json& o = listed["occurrences"][i];
            EXPECT_EQ(o["fires_at"], c.firings[i][0]) << c.zone;
            EXPECT_EQ(o["fires_at_local"], c.firings[i][1]) << c.zone;
            EXPECT_EQ(o["run_date"], c.firings[i][2]) << c.zone;
            EXPECT_EQ(o["timezone"], c.zone);
            // The run gets the UTC instant but the local date, and the two can disagree: the
            // Sydney firing has `2024-06-09T20:00:00Z` with the run date `2024-06-10`.
            EXPECT_EQ(o["invocation"]["env"],
                      Json({{"KIV_RUN_AT", c.firings[i][0]}, {"KIV_RUN_DATE", c.firings[i][2]}}));
        }
    }
}

// A whole occurrence has the key `schedule/instant`; splitting appends `/report/binding`, which
// keeps keys distinct when one firing becomes several occurrences.
TEST(ScheduleDocument, SplitGivesOneOccurrencePerBindingInKeyOrder) {
    Project project;
    project.name = "p";
    // Declared in an order that isn't the expected one, so the test fails if occurrences at the
    // same instant are left in declaration order.
    project.schedules = {schedule("nightly_eu", {{"cron", "0 4 * * *"}}),
                         schedule("nightly", {{"cron", "0 4 * * *"}}),
                         schedule("idle", {{"cron", "0 4 * * *"}})};
    project.reports = {report("sales", {{std::nullopt, {"nightly", "nightly_eu"}}, {"emea", {"nightly"}}})};
    OccurrenceRequest request = window("2024-06-03", "2024-06-04");

    const Json whole = document(project, request);
    std::vector<std::string> keys;
    for (const Json& o : whole["occurrences"]) keys.push_back(o["key"]);
    // "/" sorts before "_": nightly comes first at the same instant.
    EXPECT_EQ(keys, (std::vector<std::string>{"idle/2024-06-03T04:00:00Z", "nightly/2024-06-03T04:00:00Z",
                                              "nightly_eu/2024-06-03T04:00:00Z"}));
    // A schedule that no report binds still occurs when whole, with an empty list. Split, it has
    // no binding to make an occurrence from, so `idle` is gone from the keys below.
    EXPECT_EQ(whole["occurrences"][0]["bindings"], Json::array());
    EXPECT_EQ(whole["occurrences"][1]["invocation"]["argv"], Json({"kiv", "run", "--schedule", "nightly"}));
    EXPECT_EQ(whole["occurrences"][1]["bindings"],
              Json::parse(R"([{"report":"sales","set":null,"binding":"default"},
                              {"report":"sales","set":"emea","binding":"emea"}])"));

    request.split = true;
    const Json split = document(project, request);
    keys.clear();
    for (const Json& o : split["occurrences"]) keys.push_back(o["key"]);
    EXPECT_EQ(keys, (std::vector<std::string>{"nightly/2024-06-03T04:00:00Z/sales/default",
                                              "nightly/2024-06-03T04:00:00Z/sales/emea",
                                              "nightly_eu/2024-06-03T04:00:00Z/sales/default"}));
    // The unnamed binding is run by report alone, without `--set`: its displayed name `default` is
    // not passed as if it were a set.
    EXPECT_EQ(split["occurrences"][0]["invocation"]["argv"],
              Json({"kiv", "run", "--schedule", "nightly", "-s", "sales"}));
    EXPECT_EQ(split["occurrences"][1]["invocation"]["argv"],
              Json({"kiv", "run", "--schedule", "nightly", "-s", "sales", "--set", "emea"}));
    // A split occurrence lists just the binding it runs, not all those of its schedule.
    EXPECT_EQ(split["occurrences"][1]["bindings"],
              Json::parse(R"([{"report":"sales","set":"emea","binding":"emea"}])"));
    EXPECT_TRUE(split["split"]);
}

// One schedule that can't be listed becomes an entry in `problems` and doesn't stop the others.
// `paused` has an invalid cron yet causes no entry, as a paused schedule isn't reported on.
TEST(ScheduleDocument, PausedLimitedAndUnlistableSchedules) {
    Project project;
    project.name = "p";
    Schedule paused = schedule("paused", {{"cron", "not a cron"}});
    paused.enabled = false;
    project.schedules = {
        paused, schedule("often", {{"cron", "* * * * *"}}),
        schedule("dense", {{"rrule", "FREQ=HOURLY;BYMINUTE=0,5,10,15,20,25,30,35,40,45,50,55"}}),
        schedule("minutely", {{"rrule", "FREQ=MINUTELY"}}),
        schedule("daily", {{"cron", "0 6 * * *"}}, "Not/AZone")};
    // The window is 365 days, long enough to break both caps: `often` would fire 365 × 1,440 =
    // 525,600 times, and `dense` 365 × 24 × 12 = 105,120 times against a cap of 65,535.
    OccurrenceRequest request = window("2024-01-01", "2024-12-31");
    request.limit = 2;
    const Json listed = document(project, request);
    EXPECT_FALSE(listed["schedules"]["paused"]["enabled"]);
    // An unknown zone name is no problem entry: the schedule is listed in UTC, which is why its
    // 06:00 comes out as `06:00:00Z` below.
    EXPECT_EQ(listed["schedules"]["daily"]["timezone"], "UTC");
    // Problems follow declaration order. `minutely` gets its own code and advice instead of the
    // window message, since a shorter window wouldn't make that rule acceptable.
    EXPECT_EQ(listed["problems"], Json::parse(R"([
                {"schedule":"often","code":"schedule-not-expandable","message":"cron `* * * * *` fires too often to list"},
                {"schedule":"dense","code":"schedule-not-expandable",
                 "message":"rrule `FREQ=HOURLY;BYMINUTE=0,5,10,15,20,25,30,35,40,45,50,55` fires more than 65535 times in the window; ask for a shorter one"},
                {"schedule":"minutely","code":"schedule-too-frequent",
                 "message":"`FREQ=MINUTELY` is finer than KIV schedules go: use `FREQ=HOURLY` with `BYMINUTE`, or a cron expression"}])"))
        << listed["problems"].dump(1);
    // The limit counts firings per schedule; only `daily` fires.
    ASSERT_EQ(listed["occurrences"].size(), 2u);
    EXPECT_EQ(listed["occurrences"][1]["fires_at"], "2024-01-02T06:00:00Z");

    // Zero means no occurrences, not an absent limit. The problems are still found, so a limit
    // can't hide a schedule that fails to expand.
    request.limit = 0;
    const Json none = document(project, request);
    EXPECT_EQ(none["occurrences"], Json::array());
    EXPECT_EQ(none["problems"].size(), 3u);
}

TEST(ScheduleDocument, RequestsItRefuses) {
    Project project = two_schedule_project();
    // A report whose only binding runs no schedule, for the selector case that matches something
    // but lists nothing.
    project.reports.push_back(report("idle", {{std::nullopt, {}}}));
    // Turns either outcome into text, so a request that is wrongly accepted shows up as `listed`
    // in the comparison.
    const auto refused = [&](OccurrenceRequest request) {
        auto listed = expand_schedule_occurrences(project, request);
        return listed ? std::string("listed") : listed.error().message;
    };
    OccurrenceRequest request = window("2024-06-01", "2024-06-02");
    // One unknown name refuses the whole request, even though `nightly` is valid.
    request.names = {"nightly", "hourly"};
    EXPECT_EQ(refused(request), "no schedule `hourly`; valid names: nightly, weekly");
    // Cleared so that the selector is the only thing left to refuse.
    request.names = {};
    request.selector = "nothing_like_it";
    // Compares just the 27 characters up to the space after the closing backtick, leaving the rest
    // of the message free to change.
    EXPECT_EQ(refused(request).substr(0, 27), "selector `nothing_like_it` ");
    EXPECT_NE(refused(request), "listed");

    // A selector of reports that no schedule runs lists nothing, and is no error.
    request.selector = "idle";
    const Json idle = document(project, request);
    EXPECT_EQ(idle["schedules"], Json::object());
    EXPECT_EQ(idle["occurrences"], Json::array());
    EXPECT_EQ(idle["problems"], Json::array());

    Project empty;
    empty.name = "none";
    // A fresh request, which also drops the `idle` selector set above. With no schedules declared
    // there are no valid names to offer, so the message differs from the earlier one.
    request = window("2024-06-01", "2024-06-02");
    request.names = {"nightly"};
    auto listed = expand_schedule_occurrences(empty, request);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message, "no schedule `nightly`: this project's schedules.yml declares none");
}

}  // namespace
}  // namespace kiv
