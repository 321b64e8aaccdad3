// The schedule document written as it is expanded gives the very bytes of the document built as
// one JSON value, masked and indented: for texts that need escaping or aren't UTF-8, secrets
// that hit keys, names and the instants, with and without split.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/schedules/schedule_document.h"
#include "kiv-core/src/schedules/schedule_document_writer.h"
#include "kiv-core/src/secrets/secret_masking.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

dates::Instant day_start(int year, unsigned month, unsigned day) {
    return {dates::days_from_civil(year, month, day) * 86400, 0};
}

Schedule cron_schedule(std::string name, std::string cron, std::optional<std::string> zone = std::nullopt) {
    Schedule s;
    s.name = std::move(name);
    s.timing.cron = std::move(cron);
    s.timezone = std::move(zone);
    return s;
}

Report report_of(std::string name,
                 std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> sets) {
    Report r;
    r.name = std::move(name);
    for (auto& [set, schedules] : sets) {
        Set binding;
        binding.name = std::move(set);
        binding.schedules = std::move(schedules);
        r.sets.push_back(std::move(binding));
    }
    return r;
}

// Names and values that must be escaped, or replaced for not being UTF-8; a value that looks
// like the writer's own stand-in for a field; a paused schedule, one without Bindings and one
// that can't be listed.
Project awkward_project() {
    Project project;
    project.name = "shop \"east\"";
    project.timezone = "Europe/Berlin";
    Schedule quoted = cron_schedule("night\\ly \"eu\"", "30 2 * * *");
    quoted.vars = {{"note", "tab\there\nnewline \x01 control"},
                   {"bytes", std::string("caf\xc3\xa9 and \xff\xfe")},
                   {"nested", {{"list", {1, 2.5, true, nullptr, Json::object(), Json::array()}}}},
                   {"lookalike", "\x01kiv0k"}};
    quoted.timing_name = "nächtlich";
    Schedule howe = cron_schedule("howe", "10 2 * * *", "Australia/Lord_Howe");
    Schedule idle = cron_schedule("idle", "0 4 * * *", "UTC");
    Schedule paused = cron_schedule("paused", "0 5 * * *");
    paused.enabled = false;
    Schedule broken = cron_schedule("broken", "not a cron");
    project.schedules = {quoted, howe, idle, paused, broken};
    project.reports = {
        report_of("sales", {{std::nullopt, {"night\\ly \"eu\"", "howe", "broken"}}}),
        report_of("stöck", {{"eu", {"night\\ly \"eu\"", "paused"}}, {"us \"west\"", {"howe"}}})};
    return project;
}

std::string value_form(const Project& project, const OccurrenceRequest& request,
                       const std::vector<std::string>& secrets) {
    auto document = expand_schedule_occurrences(project, request);
    EXPECT_TRUE(document) << document.error().message;
    if (!document) return {};
    mask_secret_tree(*document, secrets);
    return document->dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

struct Written {
    std::string text;
    std::size_t pieces = 0;
};

Written streamed(const Project& project, const OccurrenceRequest& request,
                 const std::vector<std::string>& secrets) {
    auto listing = list_schedules(project, request);
    EXPECT_TRUE(listing) << listing.error().message;
    Written written;
    if (!listing) return written;
    write_schedule_document(*listing, secrets, [&](std::string_view text) {
        written.text += text;
        ++written.pieces;
    });
    return written;
}

TEST(ScheduleDocumentWriter, WritesTheBytesOfTheValueForm) {
    const Project project = awkward_project();
    struct Case {
        const char* what;
        dates::Instant from;
        dates::Instant to;
        std::vector<std::string> secrets;
    };
    // Around the night Berlin moves its clocks to summer time.
    const dates::Instant from = day_start(2024, 3, 30);
    const dates::Instant to = day_start(2024, 4, 2);
    const Case cases[] = {
        {"no secrets", from, to, {}},
        {"a key name, and a word of argv", from, to, {"schedule"}},
        {"a schedule's name inside the keys", from, to, {"howe"}},
        {"a piece of every instant", from, to, {"2024-03-3"}},
        {"a var's value and an escaped name", from, to, {"tab\there", "\"eu\""}},
        {"an empty window", from, {from.seconds + 60, 0}, {"schedule"}},
    };
    for (const Case& c : cases) {
        for (const bool split : {false, true}) {
            const OccurrenceRequest request{.from = c.from, .to = c.to, .split = split};
            EXPECT_EQ(streamed(project, request, c.secrets).text, value_form(project, request, c.secrets))
                << c.what << (split ? ", split" : "");
        }
    }
}

// A long listing goes out in pieces as it is written, never as one text.
TEST(ScheduleDocumentWriter, LongListingsLeaveInPieces) {
    Project project;
    project.name = "busy";
    project.schedules = {cron_schedule("a", "* * * * *"), cron_schedule("b", "* * * * *")};
    project.reports = {report_of("sales", {{std::nullopt, {"a", "b"}}, {"eu", {"a"}}})};
    const OccurrenceRequest request{
        .from = day_start(2024, 6, 1), .to = day_start(2024, 6, 2), .split = true};
    const Written written = streamed(project, request, {});
    EXPECT_GT(written.pieces, 1u);
    EXPECT_EQ(written.text, value_form(project, request, {}));
}

}  // namespace
}  // namespace kiv
