/*
 * Works out which schedules and firings answer a request, and in what order they are visited.
 * list_schedules checks the names and selector, hashes every definition, then collects entries,
 * problems and firings, and builds the frame with `occurrences` still empty. A firing is kept as
 * an instant and two indexes, sorted by instant alone; for_each_occurrence makes the texts later
 * and orders firings of one instant by key. The indexes point into `listing.schedules`, so that
 * vector must keep its order, and the project must outlive the listing, which holds pointers into
 * it.
 */
#include "kiv-core/src/schedules/schedule_listing.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/schedules/expand.h"
#include "kiv-core/src/schedules/schedule_digest.h"
#include "kiv-core/src/schedules/schedule_document.h"
#include "kiv-core/src/schedules/stability.h"
#include "kiv-core/src/selectors/selector.h"
#include "lib/recur/calendar.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view default_binding = "default";

Json problem(const Schedule& schedule, std::string_view code, const std::string& message) {
    return {{"schedule", schedule.name}, {"code", code}, {"message", message}};
}

Json schedule_entry(const Schedule& schedule, const std::string& zone,
                    const std::vector<ScheduledBinding>& bindings, const std::string& definition_hash) {
    return {{"definition_hash", definition_hash},
            {"enabled", schedule.enabled},
            {"timing", schedule.timing_name ? Json(*schedule.timing_name) : Json(nullptr)},
            {"timezone", zone},
            {"vars", schedule.vars},
            {"bindings", binding_refs(bindings)}};
}

// The instants of one enabled schedule, the earliest `limit` of them; none once a problem is
// added for it.
std::vector<dates::Instant> schedule_instants(const ListedSchedule& listed, const OccurrenceRequest& request,
                                              Json& problems) {
    const Schedule& schedule = *listed.schedule;
    const Json timing = timing_keys_json(schedule.timing);
    // A timing whose firings depend on when one asks would give every orchestrator other ones.
    const std::vector<StabilityProblem> unstable = check_schedule_stability(timing);
    // Each instability is reported, not just the first, and the schedule is then dropped before
    // expansion.
    for (const StabilityProblem& found : unstable)
        problems.push_back(problem(schedule, code_name(found.code), found.message));
    if (!unstable.empty()) return {};
    auto instants = expand_one_schedule(timing, listed.zone, request.from, request.to);
    if (!instants) {
        // A failed expansion becomes a problem of this schedule alone, so the other schedules are
        // still listed.
        problems.push_back(problem(schedule, "schedule-not-expandable", instants.error().message));
        return {};
    }
    // Cutting the tail keeps the earliest firings only if the expansion returns them in ascending
    // order. The limit counts instants, before any split: a limit of 2 on a schedule with three
    // Bindings gives 6 firings when split.
    if (request.limit && *request.limit < instants->size()) instants->resize(*request.limit);
    return std::move(*instants);
}

std::string missing_schedule_text(const Project& project, const std::string& name) {
    std::vector<ScheduleDecl> declared;
    for (const Schedule& schedule : project.schedules) declared.push_back({.name = schedule.name});
    return find_schedule(declared, name);
}

// The names of the reports the selector matches, or why it can't be used.
base::Result<std::vector<std::string>> selected_reports(const Project& project, const std::string& selector) {
    auto reports = resolve_selector(project, selector);
    if (!reports) return base::fail(selector_error_text(reports.error()));
    // A selector that matches nothing is an error, whereas one whose reports no schedule runs
    // gives a listing without schedules.
    if (reports->empty()) return base::fail(fmt::format("selector `{}` matches no report", selector));
    std::vector<std::string> names;
    for (const Report* report : *reports) names.push_back(report->name);
    return names;
}

// One matching report is enough, and the schedule then keeps all its Bindings: if the selector
// matches only report a, a schedule that runs a and b is listed with both. A schedule without
// Bindings never passes.
bool runs_any(const std::vector<ScheduledBinding>& bindings, const std::vector<std::string>& reports) {
    return std::ranges::any_of(bindings, [&](const ScheduledBinding& b) {
        return std::ranges::find(reports, b.report->name) != reports.end();
    });
}

// An unreadable zone name falls back to UTC here instead of failing the listing, in line with
// schedule_timezone.
dates::Zone zone_named(const std::string& name) {
    auto zone = dates::parse_timezone(name);
    return zone ? *zone : dates::utc_zone();
}

bool selected(const OccurrenceRequest& request, const std::string& name) {
    return request.names.empty() || std::ranges::find(request.names, name) != request.names.end();
}

// "{schedule}/{fires_at}", with split "/{report}/{Set or default}" after it; joined by hand,
// as there is one per occurrence.
std::string occurrence_key(const ScheduleListing& listing, const ListedFiring& firing,
                           const std::string& fires_at) {
    // With split, schedule nightly running report sales without a Set gives
    // "nightly/2026-01-01T06:00:00Z/sales/default". Using the UTC instant keeps the two firings
    // apart when a local hour repeats as clocks go back.
    const ListedSchedule& listed = listing.schedules[firing.schedule];
    const std::string& name = listed.schedule->name;
    if (!listing.split) return name + '/' + fires_at;
    const ScheduledBinding& b = listed.bindings[firing.binding];
    const std::string& report = b.report->name;
    const std::string_view binding = b.binding->name ? std::string_view(*b.binding->name) : default_binding;
    std::string key;
    // The 3 is for the three slashes.
    key.reserve(name.size() + fires_at.size() + report.size() + binding.size() + 3);
    key.append(name).append(1, '/').append(fires_at).append(1, '/').append(report).append(1, '/').append(
        binding);
    return key;
}

}  // namespace

std::string utc_instant_text(dates::Instant instant) {
    // Rounding down keeps the time of day from going negative: for -1 seconds the day is -1 and
    // the second of the day 86399, hence 23:59:59. Division that truncates would give day 0 and
    // second -1.
    const dates::Day day = recur::floor_div(instant.seconds, recur::seconds_per_day);
    const std::int64_t second_of_day = instant.seconds - day * recur::seconds_per_day;
    return fmt::format("{}T{:02}:{:02}:{:02}Z", dates::date_text(day), second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

base::Result<ScheduleListing> list_schedules(const Project& project, const OccurrenceRequest& request) {
    // One unknown name fails the whole request, before any schedule is expanded.
    for (const std::string& name : request.names) {
        if (std::ranges::none_of(project.schedules, [&](const Schedule& s) { return s.name == name; }))
            return base::fail(missing_schedule_text(project, name));
    }
    std::optional<std::vector<std::string>> reports;
    if (request.selector) {
        auto matched = selected_reports(project, *request.selector);
        if (!matched) return std::unexpected(matched.error());
        reports = std::move(*matched);
    }

    // Each definition is hashed once: for its entry and for the project's digest.
    const std::vector<std::vector<ScheduledBinding>> every_binding = bindings_of_every_schedule(project);
    // Every schedule is hashed, even those the request leaves out, because `project_hash` covers
    // the whole project and must not vary with the filters.
    std::vector<std::string> definition_hashes;
    for (std::size_t i = 0; i < project.schedules.size(); ++i)
        definition_hashes.push_back(
            hash_schedule_definition(project, project.schedules[i], every_binding[i]));

    ScheduleListing listing;
    listing.split = request.split;
    Json schedules = Json::object();
    Json problems = Json::array();
    std::unordered_set<std::string_view> entered;
    for (std::size_t i = 0; i < project.schedules.size(); ++i) {
        const Schedule& schedule = project.schedules[i];
        const std::vector<ScheduledBinding>& bindings = every_binding[i];
        if (!selected(request, schedule.name) || (reports && !runs_any(bindings, *reports))) continue;
        std::string zone_name = schedule_timezone(project, schedule);
        Json entry = schedule_entry(schedule, zone_name, bindings, definition_hashes[i]);
        // A name declared twice (an error of the load) keeps its first place and its last entry.
        if (entered.insert(schedule.name).second)
            append_unique_member(schedules, schedule.name, std::move(entry));
        else
            schedules[schedule.name] = std::move(entry);
        // A disabled schedule keeps its entry and its share of the project's digest, but is
        // neither checked for stability nor expanded.
        if (!schedule.enabled) continue;
        // The reference holds only until the next emplace_back, so it must not be kept beyond this
        // round of the loop.
        const ListedSchedule& listed = listing.schedules.emplace_back(
            ListedSchedule{&schedule, zone_name, zone_named(zone_name), bindings});
        // The index counts enabled, selected schedules, so it can differ from `i`. If the first of
        // three schedules is disabled, the second gets position 0.
        const auto position = static_cast<std::uint32_t>(listing.schedules.size() - 1);
        for (const dates::Instant at : schedule_instants(listed, request, problems)) {
            if (!request.split) {
                listing.firings.push_back({at, position, 0});
                continue;
            }
            // A schedule without Bindings thus has no firings when split, though it has one per
            // instant otherwise.
            for (std::uint32_t b = 0; b < listed.bindings.size(); ++b)
                listing.firings.push_back({at, position, b});
        }
    }
    // for_each_occurrence finds the firings of one instant as a run of neighbours, which this sort
    // guarantees. Ties are left for it to settle by key.
    std::ranges::stable_sort(listing.firings,
                             [](const ListedFiring& a, const ListedFiring& b) { return a.at < b.at; });

    // Members are written in this order. `occurrences` has to be present as an array, since the
    // code that produces the document fills it in place. `complete` turns false as soon as names
    // or a selector are given, even if they happen to cover every schedule.
    listing.frame = {
        {"kiv_schedule_version", schedule_document_version},
        {"kiv_version", KIV_VERSION},
        {"project", project.name},
        {"window", {{"from", utc_instant_text(request.from)}, {"to", utc_instant_text(request.to)}}},
        {"split", request.split},
        {"complete", request.names.empty() && !request.selector},
        {"project_hash", hash_schedules(project, definition_hashes)},
        {"schedules", std::move(schedules)},
        {"occurrences", Json::array()},
        {"problems", std::move(problems)}};
    return listing;
}

void for_each_occurrence(const ScheduleListing& listing,
                         const std::function<void(const OccurrenceView&)>& visit) {
    const std::vector<ListedFiring>& firings = listing.firings;
    std::vector<std::string> keys;
    std::vector<std::size_t> order;
    // Each round handles one instant: firings at 10, 10 and 20 form the ranges [0, 2) and [2, 3).
    for (std::size_t first = 0; first < firings.size();) {
        const dates::Instant at = firings[first].at;
        std::size_t end = first + 1;
        while (end < firings.size() && firings[end].at == at) ++end;
        const std::string fires_at = utc_instant_text(at);
        keys.clear();
        order.clear();
        for (std::size_t i = first; i < end; ++i) {
            keys.push_back(occurrence_key(listing, firings[i], fires_at));
            order.push_back(i - first);
        }
        // Keys compare byte by byte, which can differ from the order of the names: "a" sorts
        // before "a-b", yet "a-b/..." comes before "a/..." because '-' is lower than '/'. Only the
        // positions in `order` are moved, so the same `i` still finds both the key and its firing.
        const auto by_key = [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; };
        // Schedules declared in the order of their names come in key order already.
        if (!std::ranges::is_sorted(order, by_key)) std::ranges::stable_sort(order, by_key);
        for (const std::size_t i : order) {
            const ListedFiring& firing = firings[first + i];
            const ListedSchedule& listed = listing.schedules[firing.schedule];
            const ScheduledBinding* binding = listing.split ? &listed.bindings[firing.binding] : nullptr;
            // `keys` is cleared for the next instant and `fires_at` ends with this one, so a
            // visitor must copy any text it wants to keep.
            visit({listed, binding, at, keys[i], fires_at});
        }
        first = end;
    }
}

}  // namespace kiv
