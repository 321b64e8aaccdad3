/*
 * Turns a project's reports into the data behind a text table. Reports are chosen either by
 * selector words and a Set or by a schedule, and are paired with the Bindings that pass;
 * report_listing_rows then makes the cells from such a listing. Both ways of choosing store
 * pointers to the project's own reports and Bindings, so the Project must outlive the listing and
 * its lists must not change meanwhile.
 */
#include "kiv-core/src/listing/report_listing.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/manifest/binding_resolution.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/query_lists.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/selectors/selector.h"

namespace kiv {
namespace {

// Without words the reports keep the project's order; with words they keep the order
// resolve_selector gives. A selector that resolves to nothing is an error, whereas a project
// without reports simply gives an empty list when there are no words.
base::Result<std::vector<const Report*>> selected_reports(const Project& project,
                                                          const std::vector<std::string>& words) {
    std::vector<const Report*> reports;
    if (words.empty()) {
        for (const Report& report : project.reports) reports.push_back(&report);
        return reports;
    }
    const std::string selector = fmt::format("{}", fmt::join(words, " "));
    auto found = resolve_selector(project, selector);
    if (!found) return base::fail(selector_error_text(found.error()));
    if (found->empty()) return base::fail(fmt::format("selector `{}` matches no report", selector));
    return std::move(*found);
}

// A Binding without a Set matches no name; `all` keeps every Binding.
bool keeps(const Set& binding, const std::optional<std::string>& set) {
    return !set || *set == "all" || binding.name == set;
}

std::string joined_or_dash(const std::vector<std::string>& names) {
    return names.empty() ? "-" : fmt::format("{}", fmt::join(names, ", "));
}

// A Binding without a plan and a plan whose queries yield no profile both show as a dash.
std::string connections_cell(const Set& binding) {
    const ConnectionPlan* plan = binding_plan(binding);
    if (!plan) return "-";
    return joined_or_dash(distinct_query_profiles(plan->queries));
}

// Repeats are kept, one format per output, so two csv outputs show as `csv, csv`. A Binding
// without outputs leaves this cell empty, not a dash.
std::string formats_cell(const Set& binding) {
    std::vector<std::string> formats;
    for (const Output& output : binding.outputs) formats.push_back(output.format);
    return fmt::format("{}", fmt::join(formats, ", "));
}

// Each destination's profile, with its path as declared (template braces and all).
std::string destinations_cell(const Set& binding) {
    std::vector<std::string> destinations;
    for (const Output& output : binding.outputs)
        for (const Destination& destination : output.destinations)
            destinations.push_back(destination.path
                                       ? fmt::format("{}:{}", destination.profile, *destination.path)
                                       : destination.profile);
    return joined_or_dash(destinations);
}

}  // namespace

base::Result<ReportListing> list_selected_reports(const Project& project,
                                                  const std::vector<std::string>& words,
                                                  const std::optional<std::string>& set) {
    auto reports = selected_reports(project, words);
    if (!reports) return std::unexpected(reports.error());
    ReportListing listing;
    for (const Report* report : *reports) {
        ListedReport listed{report, {}};
        for (const Set& binding : report->sets)
            if (keeps(binding, set)) listed.bindings.push_back(&binding);
        // Only a given Set drops a report. Without one, a report that declares no Binding stays in
        // the listing, although it later produces no row.
        if (set && listed.bindings.empty()) continue;
        listing.reports.push_back(std::move(listed));
    }
    if (set && listing.reports.empty())
        return base::fail(fmt::format("no selected report declares Set `{}`", *set));
    return listing;
}

base::Result<ReportListing> list_schedule_reports(const Project& project, std::string_view schedule) {
    // The name is checked before the search, so that an undeclared schedule is an error while a
    // declared one that no Binding uses gives an empty listing. find_schedule works on
    // ScheduleDecl values, so the names are copied into that form, and what it returns becomes the
    // error.
    if (std::ranges::find(project.schedules, schedule, &Schedule::name) == project.schedules.end()) {
        std::vector<ScheduleDecl> declared;
        for (const Schedule& each : project.schedules) declared.push_back(ScheduleDecl{.name = each.name});
        return base::fail(find_schedule(declared, schedule));
    }
    ReportListing listing;
    for (const Report& report : project.reports) {
        ListedReport listed{&report, {}};
        for (const Set& binding : report.sets)
            if (std::ranges::find(binding.schedules, schedule) != binding.schedules.end())
                listed.bindings.push_back(&binding);
        if (!listed.bindings.empty()) listing.reports.push_back(std::move(listed));
    }
    listing.schedules.emplace_back(schedule);
    return listing;
}

std::vector<TextRow> report_listing_rows(const ReportListing& listing) {
    std::vector<TextRow> rows = {{"REPORT", "SET", "CONNECTIONS", "FORMAT", "DESTINATIONS"}};
    // Rows follow the listing's order, with the report's name repeated for each of its Bindings. A
    // cell added here needs its heading at the same position in the header row.
    for (const ListedReport& listed : listing.reports)
        for (const Set* binding : listed.bindings)
            rows.push_back({listed.report->name, binding->name.value_or("-"), connections_cell(*binding),
                            formats_cell(*binding), destinations_cell(*binding)});
    return rows;
}

}  // namespace kiv
