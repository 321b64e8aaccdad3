/*
 * Searches each tag for attributes of target and run, and reports either a removed name with its
 * replacement or a run attribute that is not on the lists below. Both scans use the same run
 * pattern and divide its matches through removed_run_attribute: what it recognises goes to the
 * first scan and is passed over by the second, so one attribute is not reported by both. The
 * replacement texts depend on the attribute alone, not on the template around it.
 */
#include "kiv-core/src/preflight/removed_names.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kiv-core/src/preflight/template_tags.h"
#include "lib/regex/regex.h"

namespace kiv {
namespace {

const TagPattern& target_pattern() {
    // The pattern allows no white space around the dot, which is what lets the needle include it.
    static const TagPattern compiled{regex::Regex::compile_fixed(R"((?:^|[^\w.])target\.([A-Za-z_]\w*))"),
                                     "target."};
    return compiled;
}

const TagPattern& run_pattern() {
    // The second name is optional: run.date fills group 1 alone, and run.date.prev_day.year fills
    // the groups with date and prev_day, leaving year unexamined.
    static const TagPattern compiled{
        regex::Regex::compile_fixed(R"((?:^|[^\w.])run\.([A-Za-z_]\w*)(?:\.([A-Za-z_]\w*))?)"), "run."};
    return compiled;
}

const TagPattern& source_role_pattern() {
    // The needle stops at role because white space may stand on either side of the equals sign.
    static const TagPattern compiled{regex::Regex::compile_fixed(R"(role\s*=\s*['"]source['"])"), "role"};
    return compiled;
}

constexpr std::string_view connection_name_replacement = "`connection.name` (the query's connection)";
constexpr std::string_view connection_type_replacement = "`connection.type` (the query's connection)";

// Attributes of run that pass the check. The removed ones, profile and source_type, need no place
// here because they are filtered out before this list is consulted.
constexpr std::array<std::string_view, 9> run_attributes = {
    "report", "set", "target", "schedule", "date", "now", "scheduled_at", "timezone", "date_format"};

// The size is written out and must follow the list: a name too many does not compile, while a name
// too few leaves an empty entry at the end.
constexpr std::array<std::string_view, 45> date_attributes = {
    "year",       "month",        "day",           "quarter",       "week",        "week_year",
    "weekday",    "day_of_year",  "days_in_month", "prev_day",      "next_day",    "week_start",
    "week_end",   "month_start",  "month_end",     "quarter_start", "quarter_end", "year_start",
    "year_end",   "this_week",    "prev_week",     "next_week",     "this_month",  "prev_month",
    "next_month", "this_quarter", "prev_quarter",  "next_quarter",  "this_year",   "prev_year",
    "next_year",  "start",        "end",           "date",          "unix",        "unix_ms",
    "iso",        "yyyymmdd",     "ddmmyyyy",      "yyyy",          "mm",          "dd",
    "add",        "format",       "as_period"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Removal removed_target_attribute(std::string_view attribute) {
    std::string found = fmt::format("target.{}", attribute);
    if (attribute == "profile") return {std::move(found), std::string(connection_name_replacement)};
    if (attribute == "type") return {std::move(found), std::string(connection_type_replacement)};
    // The attribute is filled in twice: schema gives connection.schema and
    // profile('<name>').schema as the two choices. The cases above return first because their
    // names under connection are fixed texts.
    return {
        std::move(found),
        fmt::format("`connection.{0}` (the query's connection) or `profile('<name>').{0}`; `target` is now "
                    "only the environment, `target.name`",
                    attribute)};
}

std::optional<Removal> removed_run_attribute(std::string_view attribute) {
    if (attribute == "profile") return Removal{"run.profile", std::string(connection_name_replacement)};
    if (attribute == "source_type")
        return Removal{"run.source_type", std::string(connection_type_replacement)};
    return std::nullopt;
}

std::string removed_name_message(std::string_view found, std::string_view replacement) {
    return fmt::format("`{}` was removed in KIV 0.2: use {}", found, replacement);
}

std::vector<RemovedName> check_removed_names(std::string_view text) {
    std::vector<RemovedName> found;
    LineCounter lines(text);
    for_each_tag(text, [&](std::string_view tag, std::size_t offset) {
        const auto add = [&](Removal removal, std::size_t position) {
            found.push_back(RemovedName{std::move(removal.found), std::move(removal.replacement),
                                        lines.line_at(offset + position)});
        };
        for_each_match_in_tag(target_pattern(), tag, [&](const regex::Match& m) {
            if (*m.group(1) != "name") add(removed_target_attribute(*m.group(1)), m.span(0)->begin);
        });
        // This search starts again at the beginning of the tag, so its positions can lie before
        // those of the target findings. LineCounter allows that by subtracting the line feeds in
        // between.
        for_each_match_in_tag(run_pattern(), tag, [&](const regex::Match& m) {
            if (auto removal = removed_run_attribute(*m.group(1))) add(std::move(*removal), m.span(0)->begin);
        });
        for_each_match_in_tag(source_role_pattern(), tag, [&](const regex::Match& m) {
            add(Removal{"role='source'", "`role='connection'`"}, m.span(0)->begin);
        });
    });
    return found;
}

std::vector<NameAtLine> check_run_date_fields(std::string_view text) {
    std::vector<NameAtLine> found;
    LineCounter lines(text);
    for_each_tag_match(text, run_pattern(), [&](const regex::Match& m, std::size_t offset) {
        const std::string_view attribute = *m.group(1);
        if (removed_run_attribute(attribute)) return;
        const auto add = [&](std::string name) {
            found.push_back(NameAtLine{std::move(name), lines.line_at(offset + m.span(0)->begin)});
        };
        // Leaves before the date check, so run.foo.bar is reported once, as run.foo.
        if (!listed(run_attributes, attribute)) return add(fmt::format("run.{}", attribute));
        const auto field = m.group(2);
        // The second name is checked after date and no other attribute: run.date.foo is reported,
        // run.now.foo is not, and run.date alone has no second name to check.
        if (attribute == "date" && field && !listed(date_attributes, *field))
            add(fmt::format("run.date.{}", *field));
    });
    return found;
}

}  // namespace kiv
