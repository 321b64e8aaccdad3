/*
 * Renders a schedule listing as an aligned text table with notes on paused schedules, and its
 * problems as warning lines. Rows are built from the occurrences, while the window, the paused
 * schedules and the problems are read from the listing's JSON frame. The table walks the
 * occurrences twice, first to measure the columns and then to write them. Nothing is printed here;
 * the caller gets the finished text.
 */
#include "kiv-cli/src/commands/schedule_table.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/project/project.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;
using Row = std::array<std::string, 3>;

// A missing key or a value that isn't a string gives empty text instead of an exception.
std::string text_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The firing in its own zone, to the minute, with the zone's abbreviation at that instant.
std::string local_time_cell(const OccurrenceView& occurrence) {
    // The document's instant: whole seconds.
    const dates::Instant at{occurrence.at.seconds, 0};
    const dates::LocalDateTime local = dates::local_of(at, occurrence.schedule.zone);
    const dates::PatternFields fields{.day = local.day,
                                      .time = local.time,
                                      .offset = local.offset,
                                      .abbreviation = local.abbreviation,
                                      .unix_seconds = at.seconds};
    // Falls back to the occurrence's ready-made time text if the pattern can't be applied.
    return dates::format_with_pattern(fields, "%Y-%m-%d %H:%M %Z").value_or(occurrence.fires_at);
}

// A named Binding reads "sales/north", an unnamed one just "sales".
std::string binding_cell(const ScheduledBinding& b) {
    if (!b.binding->name) return b.report->name;
    return fmt::format("{}/{}", b.report->name, *b.binding->name);
}

// An occurrence that carries its own Binding shows that one alone; otherwise all of the schedule's
// Bindings are joined, with "-" when there are none.
std::string reports_cell(const OccurrenceView& occurrence) {
    if (occurrence.binding) return binding_cell(*occurrence.binding);
    std::vector<std::string> names;
    for (const ScheduledBinding& b : occurrence.schedule.bindings) names.push_back(binding_cell(b));
    if (names.empty()) return "-";
    return fmt::format("{}", fmt::join(names, ", "));
}

Row occurrence_row(const OccurrenceView& occurrence) {
    return {local_time_cell(occurrence), occurrence.schedule.schedule->name, reports_cell(occurrence)};
}

// Widths count decoded characters, not bytes, so names with accented letters still line up.
std::size_t characters(const std::string& text) { return text::decode_utf8(text).size(); }

using RowVisitor = std::function<void(const Row&)>;

// The header, then each occurrence's row, made anew on each call: a long listing is never held
// as rows, only as the text.
void for_each_row(const ScheduleListing& listing, const RowVisitor& visit) {
    visit({"TIME", "SCHEDULE", "REPORTS"});
    for_each_occurrence(listing,
                        [&](const OccurrenceView& occurrence) { visit(occurrence_row(occurrence)); });
}

// Both passes must see the same rows: a cell wider than its measured column would make the
// unsigned padding below wrap round to a huge number.
std::string table_text(const ScheduleListing& listing) {
    std::array<std::size_t, 3> widths{};
    for_each_row(listing, [&](const Row& row) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], characters(row[i]));
    });
    std::string text;
    std::string line;
    for_each_row(listing, [&](const Row& row) {
        line.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "  ";
            line += row[i];
            // With times such as "2024-03-01 09:00 UTC", 20 characters wide, the header "TIME"
            // gets 16 spaces before the two-space gap.
            line.append(widths[i] - characters(row[i]), ' ');
        }
        // Removes the padding after the last column. On a line of spaces only, npos + 1 is 0 and
        // the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        text += '\n';
    });
    return text;
}

}  // namespace

std::string schedule_table_text(const ScheduleListing& listing) {
    const Json& document = listing.frame;
    std::string text;
    if (listing.firings.empty()) {
        const Json& window = document.at("window");
        text =
            fmt::format("No firings from {} to {}\n", text_member(window, "from"), text_member(window, "to"));
    } else {
        text = table_text(listing);
    }
    // Paused schedules are added even when nothing fires. Only an explicit false counts; a missing
    // or non-boolean value prints no line.
    for (const auto& [name, entry] : document.at("schedules").items()) {
        const auto enabled = entry.find("enabled");
        if (enabled != entry.end() && enabled->is_boolean() && !enabled->get<bool>())
            text += fmt::format("Paused: {} (enabled: false)\n", name);
    }
    return text;
}

// Returns empty text when there are no problems. The frame must have the "problems" key, since
// at() throws without it.
std::string schedule_problem_lines(const ScheduleListing& listing) {
    std::string text;
    for (const Json& problem : listing.frame.at("problems"))
        text += fmt::format("warning[{}]: schedule `{}`: {}\n", text_member(problem, "code"),
                            text_member(problem, "schedule"), text_member(problem, "message"));
    return text;
}

}  // namespace kiv
