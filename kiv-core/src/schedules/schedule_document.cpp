/*
 * Builds the schedule document as JSON values. expand_schedule_occurrences takes the frame that
 * list_schedules prepared and fills its empty `occurrences` array, one element per visit of
 * for_each_occurrence. For each visit occurrence_texts derives the strings that vary by firing,
 * and build_occurrence sets them among the schedule's constant members, the Binding references and
 * the invocation.
 */
#include "kiv-core/src/schedules/schedule_document.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json build_binding_ref(const std::string& report, const std::optional<std::string>& set) {
    return {{"report", report}, {"set", optional_text(set)}, {"binding", set.value_or("default")}};
}

Json binding_refs(const std::vector<ScheduledBinding>& bindings) {
    Json refs = Json::array();
    for (const ScheduledBinding& b : bindings)
        refs.push_back(build_binding_ref(b.report->name, b.binding->name));
    return refs;
}

// Every argument is its own element of `argv`, so a name with blanks needs no shell quoting.
// Without a Binding the command names just the schedule.
Json build_invocation(const std::string& schedule, const std::optional<InvocationBinding>& binding,
                      const std::string& fires_at, const std::string& run_date) {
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

// The date is that of the schedule's zone, not of UTC: a firing at 2026-01-01T23:30:00Z in a zone
// two hours ahead has the run date 2026-01-02. `key` and `fires_at` are views borrowed from the
// occurrence, so the result must not outlive the visit.
OccurrenceTexts occurrence_texts(const OccurrenceView& occurrence) {
    const dates::LocalDateTime local = dates::local_of(occurrence.at, occurrence.schedule.zone);
    std::string local_text = dates::iso_text(local);
    // The local text begins with the local date, then "T".
    std::string run_date = local_text.substr(0, local_text.find('T'));
    return {occurrence.key, occurrence.fires_at, std::move(local_text), std::move(run_date)};
}

// The four texts have to enter the value unchanged and the rest must not depend on them:
// schedule_document_writer.cpp passes markers here, finds them in the output and reuses the text
// between them for every firing.
Json build_occurrence(const ListedSchedule& listed, const ScheduledBinding* binding,
                      const OccurrenceTexts& texts) {
    const Schedule& schedule = *listed.schedule;
    Json bindings = Json::array();
    std::optional<InvocationBinding> runs;
    if (binding) {
        bindings.push_back(build_binding_ref(binding->report->name, binding->binding->name));
        // InvocationBinding holds references; they point at names owned by the project, not at
        // temporaries.
        runs.emplace(InvocationBinding{binding->report->name, binding->binding->name});
    } else {
        bindings = binding_refs(listed.bindings);
    }
    const std::string fires_at(texts.fires_at);
    return {{"key", std::string(texts.key)},
            {"schedule", schedule.name},
            {"timing", optional_text(schedule.timing_name)},
            {"fires_at", fires_at},
            {"fires_at_local", texts.fires_at_local},
            {"timezone", listed.zone.name},
            {"run_date", texts.run_date},
            {"bindings", std::move(bindings)},
            {"vars", schedule.vars},
            {"invocation", build_invocation(schedule.name, runs, fires_at, texts.run_date)}};
}

base::Result<Json> expand_schedule_occurrences(const Project& project, const OccurrenceRequest& request) {
    auto listing = list_schedules(project, request);
    if (!listing) return std::unexpected(listing.error());
    // Only the frame is moved out; the schedules and firings stay in the listing for the loop
    // below.
    Json document = std::move(listing->frame);
    Json& occurrences = document["occurrences"];
    occurrences.get_ref<Json::array_t&>().reserve(listing->firings.size());
    for_each_occurrence(*listing, [&](const OccurrenceView& occurrence) {
        occurrences.push_back(
            build_occurrence(occurrence.schedule, occurrence.binding, occurrence_texts(occurrence)));
    });
    return document;
}

}  // namespace kiv
