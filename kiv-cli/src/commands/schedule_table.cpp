#include "kiv-cli/src/commands/schedule_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/args/run_settings.h"
#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/dates/zone.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;
using Row = std::array<std::string, 3>;

std::string text_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The firing in its own zone, with the zone's abbreviation at that instant; the document's text
// when either doesn't read.
std::string local_time_cell(const Json& occurrence) {
    const std::string fires_at = text_member(occurrence, "fires_at");
    const auto zone = dates::parse_timezone(text_member(occurrence, "timezone"));
    const auto instant = parse_rfc3339_instant(fires_at);
    if (!zone || !instant) return fires_at;
    const dates::LocalDateTime local = dates::local_of(*instant, *zone);
    const dates::PatternFields fields{.day = local.day,
                                      .time = local.time,
                                      .offset = local.offset,
                                      .abbreviation = local.abbreviation,
                                      .unix_seconds = instant->seconds};
    return dates::format_with_pattern(fields, "%Y-%m-%d %H:%M %Z").value_or(fires_at);
}

std::string reports_cell(const Json& occurrence) {
    std::vector<std::string> names;
    const auto bindings = occurrence.find("bindings");
    if (bindings != occurrence.end() && bindings->is_array()) {
        for (const Json& ref : *bindings) {
            const auto set = ref.find("set");
            std::string name = text_member(ref, "report");
            if (set != ref.end() && set->is_string())
                name.append("/").append(set->get_ref<const std::string&>());
            names.push_back(std::move(name));
        }
    }
    if (names.empty()) return "-";
    return fmt::format("{}", fmt::join(names, ", "));
}

std::size_t characters(const std::string& text) { return text::decode_utf8(text).size(); }

std::string table_text(const std::vector<Row>& rows) {
    std::array<std::size_t, 3> widths{};
    for (const Row& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], characters(row[i]));
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += "  ";
            line += row[i];
            line.append(widths[i] - characters(row[i]), ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

}  // namespace

std::string schedule_table_text(const Json& document) {
    std::vector<Row> rows = {{"TIME", "SCHEDULE", "REPORTS"}};
    for (const Json& occurrence : document.at("occurrences"))
        rows.push_back(
            {local_time_cell(occurrence), text_member(occurrence, "schedule"), reports_cell(occurrence)});
    std::string text;
    if (rows.size() == 1) {
        const Json& window = document.at("window");
        text =
            fmt::format("No firings from {} to {}\n", text_member(window, "from"), text_member(window, "to"));
    } else {
        text = table_text(rows);
    }
    for (const auto& [name, entry] : document.at("schedules").items()) {
        const auto enabled = entry.find("enabled");
        if (enabled != entry.end() && enabled->is_boolean() && !enabled->get<bool>())
            text += fmt::format("Paused: {} (enabled: false)\n", name);
    }
    return text;
}

std::string schedule_problem_lines(const Json& document) {
    std::string text;
    for (const Json& problem : document.at("problems"))
        text += fmt::format("warning[{}]: schedule `{}`: {}\n", text_member(problem, "code"),
                            text_member(problem, "schedule"), text_member(problem, "message"));
    return text;
}

}  // namespace kiv
