/*
 * Builds the JSON document that lists a project's schedules and their firings in a time window. A
 * request is first checked for unknown names and a usable selector; then each chosen schedule adds
 * its entry, and each enabled one its firings or its problems. Firings are gathered from all
 * schedules as pairs of sort data and finished JSON, sorted once, and only then moved into the
 * document. The helpers for binding references, invocations and instant texts shape the parts that
 * occurrences share.
 */
#include "kiv-core/src/occurrences/schedule_document.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/dates/zone.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/occurrences/expand.h"
#include "kiv-core/src/occurrences/schedule_digest.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/schedules/schedule_bindings.h"
#include "kiv-core/src/project/selectors/selector.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/schedule/stability.h"
#include "lib/recur/calendar.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// An occurrence with the instant it sorts by.
struct Firing {
    // Sorting uses this instant and not the `fires_at` text, which has lost the fraction of a
    // second.
    dates::Instant at;
    std::string key;
    Json occurrence;
};

// One of the two lists stays empty: `schedule_firings` returns before it adds a firing once it has
// found a problem.
struct ScheduleFirings {
    std::vector<Firing> firings;
    std::vector<Json> problems;
};

Json problem(const Schedule& schedule, std::string_view code, const std::string& message) {
    return {{"schedule", schedule.name}, {"code", code}, {"message", message}};
}

Json binding_refs(const std::vector<ScheduledBinding>& bindings) {
    Json refs = Json::array();
    for (const ScheduledBinding& b : bindings)
        refs.push_back(build_binding_ref(b.report->name, b.binding->name));
    return refs;
}

Json schedule_entry(const Project& project, const Schedule& schedule, const std::string& zone,
                    const std::vector<ScheduledBinding>& bindings) {
    return {{"definition_hash", hash_schedule_definition(project, schedule)},
            {"enabled", schedule.enabled},
            {"timing", optional_text(schedule.timing_name)},
            {"timezone", zone},
            {"vars", schedule.vars},
            {"bindings", binding_refs(bindings)}};
}

struct FiringTexts {
    std::string fires_at;
    std::string fires_at_local;
    std::string run_date;
};

// The run date is the local day in the schedule's zone, not the UTC day: an instant of
// 2024-06-03T22:30:00Z in a zone two hours ahead of UTC gives the run date 2024-06-04.
FiringTexts firing_texts(dates::Instant at, const dates::Zone& zone) {
    const dates::LocalDateTime local = dates::local_of(at, zone);
    return {utc_instant_text(at), dates::iso_text(local), dates::date_text(local.day)};
}

Json build_occurrence(const Schedule& schedule, const FiringTexts& texts, const std::string& zone,
                      std::string key, Json bindings, Json invocation) {
    return {{"key", std::move(key)},
            {"schedule", schedule.name},
            {"timing", optional_text(schedule.timing_name)},
            {"fires_at", texts.fires_at},
            {"fires_at_local", texts.fires_at_local},
            {"timezone", zone},
            {"run_date", texts.run_date},
            {"bindings", std::move(bindings)},
            {"vars", schedule.vars},
            {"invocation", std::move(invocation)}};
}

// The firings of one enabled schedule as occurrences, or the problem that stops them.
ScheduleFirings schedule_firings(const Schedule& schedule, const dates::Zone& zone,
                                 const std::vector<ScheduledBinding>& bindings,
                                 const OccurrenceRequest& request) {
    const Json timing = timing_keys_json(schedule.timing);
    ScheduleFirings result;
    // A timing whose firings depend on when one asks would give every orchestrator other ones.
    for (const StabilityProblem& unstable : check_schedule_stability(timing))
        result.problems.push_back(problem(schedule, code_name(unstable.code), unstable.message));
    // All stability problems are listed before giving up, so one request shows everything that has
    // to change in the timing.
    if (!result.problems.empty()) return result;
    auto instants = expand_one_schedule(timing, zone, request.from, request.to);
    if (!instants) {
        result.problems.push_back(problem(schedule, "schedule-not-expandable", instants.error().message));
        return result;
    }
    // The limit counts firings, not occurrences, because it is applied before the split: a limit
    // of 2 on a schedule with three Bindings still gives up to six occurrences. Without a limit
    // the size stands in for it and every instant is kept.
    const std::size_t count =
        std::min<std::uint64_t>(instants->size(), request.limit.value_or(instants->size()));
    for (std::size_t i = 0; i < count; ++i) {
        const dates::Instant at = (*instants)[i];
        const FiringTexts texts = firing_texts(at, zone);
        const std::string base_key = fmt::format("{}/{}", schedule.name, texts.fires_at);
        // An unsplit firing gives one occurrence that names all the Bindings, and its command has
        // no `-s`. It is also listed when the schedule has no Bindings, with an empty `bindings`
        // array; the split loop below would list nothing then.
        if (!request.split) {
            Json invocation = build_invocation(schedule.name, std::nullopt, texts.fires_at, texts.run_date);
            result.firings.push_back({at, base_key,
                                      build_occurrence(schedule, texts, zone.name, base_key,
                                                       binding_refs(bindings), std::move(invocation))});
            continue;
        }
        for (const ScheduledBinding& b : bindings) {
            const std::string& report = b.report->name;
            const std::optional<std::string>& set = b.binding->name;
            // The report and Set extend the firing's key so that Bindings of one firing can be
            // told apart, such as `daily/2024-06-03T04:00:00Z/sales/eu`, or
            // `daily/2024-06-03T04:00:00Z/sales/default` without a Set.
            std::string key = fmt::format("{}/{}/{}", base_key, report, set.value_or("default"));
            // `InvocationBinding` holds references, so the report and Set names must outlive this
            // call.
            Json invocation = build_invocation(schedule.name, InvocationBinding{report, set}, texts.fires_at,
                                               texts.run_date);
            Json refs = Json::array({build_binding_ref(report, set)});
            result.firings.push_back(
                {at, key,
                 build_occurrence(schedule, texts, zone.name, key, std::move(refs), std::move(invocation))});
        }
    }
    return result;
}

// Called for a name already known to be missing. `find_schedule` works on declarations, so each
// schedule is reduced to one with just its name, and the text it returns becomes the error
// message.
std::string missing_schedule_text(const Project& project, const std::string& name) {
    std::vector<ScheduleDecl> declared;
    for (const Schedule& schedule : project.schedules) declared.push_back({.name = schedule.name});
    return find_schedule(declared, name);
}

// The names of the reports the selector matches, or why it can't be used.
base::Result<std::vector<std::string>> selected_reports(const Project& project, const std::string& selector) {
    auto reports = resolve_selector(project, selector);
    if (!reports) return base::fail(selector_error_text(reports.error()));
    // A valid selector without a match is an error too; otherwise the request would quietly give a
    // document without schedules.
    if (reports->empty()) return base::fail(fmt::format("selector `{}` matches no report", selector));
    std::vector<std::string> names;
    for (const Report* report : *reports) names.push_back(report->name);
    return names;
}

bool runs_any(const std::vector<ScheduledBinding>& bindings, const std::vector<std::string>& reports) {
    return std::ranges::any_of(bindings, [&](const ScheduledBinding& b) {
        return std::ranges::find(reports, b.report->name) != reports.end();
    });
}

// A name that doesn't parse gives UTC, not an error.
dates::Zone zone_named(const std::string& name) {
    auto zone = dates::parse_timezone(name);
    return zone ? *zone : dates::utc_zone();
}

}  // namespace

Json build_binding_ref(const std::string& report, const std::optional<std::string>& set) {
    return {{"report", report}, {"set", optional_text(set)}, {"binding", set.value_or("default")}};
}

Json build_invocation(const std::string& schedule, const std::optional<InvocationBinding>& binding,
                      const std::string& fires_at, const std::string& run_date) {
    // Each argument is an element of its own, so a name with spaces needs no shell quoting. For
    // the report `sales` with the Set `eu` the list reads kiv, run, --schedule, daily, -s, sales,
    // --set, eu.
    Json argv = Json::array({"kiv", "run", "--schedule", schedule});
    if (binding) {
        argv.push_back("-s");
        argv.push_back(binding->report);
        if (binding->set) {
            argv.push_back("--set");
            argv.push_back(*binding->set);
        }
    }
    return {{"argv", std::move(argv)}, {"env", {{"KIV_RUN_AT", fires_at}, {"KIV_RUN_DATE", run_date}}}};
}

std::string utc_instant_text(dates::Instant instant) {
    // Floor division keeps the second of the day from going negative for instants below zero: -1
    // second gives day -1 and second 86399, which is 23:59:59 on the day before. Plain division
    // would round towards zero and give day 0 with second -1.
    const dates::Day day = recur::floor_div(instant.seconds, recur::seconds_per_day);
    const std::int64_t second_of_day = instant.seconds - day * recur::seconds_per_day;
    return fmt::format("{}T{:02}:{:02}:{:02}Z", dates::date_text(day), second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

base::Result<Json> expand_schedule_occurrences(const Project& project, const OccurrenceRequest& request) {
    // One unknown name fails the whole request before any schedule is expanded.
    for (const std::string& name : request.names) {
        if (std::ranges::none_of(project.schedules, [&](const Schedule& s) { return s.name == name; }))
            return base::fail(missing_schedule_text(project, name));
    }
    std::optional<std::vector<std::string>> reports;
    if (request.selector) {
        auto selected = selected_reports(project, *request.selector);
        if (!selected) return std::unexpected(selected.error());
        reports = std::move(*selected);
    }

    Json schedules = Json::object();
    Json problems = Json::array();
    std::vector<Firing> firings;
    // Names and selector narrow the list together: a schedule has to pass both when both are
    // given. A schedule passes the selector if at least one of its Bindings runs a matching
    // report, and it then keeps its other Bindings as well.
    for (const Schedule& schedule : project.schedules) {
        if (!request.names.empty() && std::ranges::find(request.names, schedule.name) == request.names.end())
            continue;
        const std::vector<ScheduledBinding> bindings = bindings_of_schedule(project, schedule.name);
        if (reports && !runs_any(bindings, *reports)) continue;
        const std::string zone_name = schedule_timezone(project, schedule);
        schedules[schedule.name] = schedule_entry(project, schedule, zone_name, bindings);
        // A disabled schedule keeps its entry and digest in the document, but adds neither
        // occurrences nor problems. Its timing isn't checked either.
        if (!schedule.enabled) continue;
        ScheduleFirings listed = schedule_firings(schedule, zone_named(zone_name), bindings, request);
        for (Json& found : listed.problems) problems.push_back(std::move(found));
        std::ranges::move(listed.firings, std::back_inserter(firings));
    }
    // Firings of different schedules are merged by time. The key settles ties, so two schedules
    // that fire at the same instant come out in key order, whatever their order in the project.
    std::ranges::stable_sort(firings, [](const Firing& a, const Firing& b) {
        if (a.at != b.at) return a.at < b.at;
        return a.key < b.key;
    });
    Json occurrences = Json::array();
    // The JSON type has no `reserve` of its own, so this reaches for the array inside it.
    occurrences.get_ref<Json::array_t&>().reserve(firings.size());
    for (Firing& firing : firings) occurrences.push_back(std::move(firing.occurrence));

    // `complete` is about the choice of schedules only: a limit or a listed problem doesn't clear
    // it. `project_hash` covers all schedules of the project even when the request names a few, so
    // it can be compared between requests of different scope.
    return Json{{"kiv_schedule_version", schedule_document_version},
                {"kiv_version", KIV_VERSION},
                {"project", project.name},
                {"window", {{"from", utc_instant_text(request.from)}, {"to", utc_instant_text(request.to)}}},
                {"split", request.split},
                {"complete", request.names.empty() && !request.selector},
                {"project_hash", hash_schedules(project)},
                {"schedules", std::move(schedules)},
                {"occurrences", std::move(occurrences)},
                {"problems", std::move(problems)}};
}

}  // namespace kiv
