/*
 * Checks which Bindings a selection or a schedule lists, and how that listing turns into table
 * rows. The tests build their Project values in memory, so no YAML is loaded, and pass them to the
 * two listing functions. Most results are flattened by `listed` into one string, so a single
 * comparison covers choice, order and error message; the last test goes on to the rows. A listing
 * refers to its reports and Sets by pointer, so the tests keep the Project alive while they read
 * it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/listing/report_listing.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/render_connections.h"

namespace kiv::testing {
namespace {

using Names = std::vector<std::string>;

// Without a name this is the single Binding of a report that declares no Sets. That is not the
// same as a Set whose name is an empty string.
Set binding(std::optional<std::string> name, Names schedules = {}) {
    Set set;
    set.name = std::move(name);
    set.schedules = std::move(schedules);
    return set;
}

// An empty `sets` gives a report with no Binding at all, a case that the listing treats
// differently from one nameless Binding.
Report report(std::string name, std::vector<Set> sets) {
    Report r;
    r.name = std::move(name);
    r.sets = std::move(sets);
    return r;
}

// The name is enough here: which Bindings a schedule runs is recorded on the Sets, in
// `Set::schedules`, and not on the schedule.
Schedule schedule(std::string name) {
    Schedule s;
    s.name = std::move(name);
    return s;
}

// `alpha` without Sets; `beta` with Sets a and b; `gamma` with Set a only. The schedule
// `morning` runs beta/b and gamma/a; `idle` runs nothing.
Project sample_project() {
    Project project;
    project.reports = {
        report("alpha", {binding(std::nullopt)}),
        report("beta", {binding("a"), binding("b", {"morning"})}),
        report("gamma", {binding("a", {"morning"})}),
    };
    // The order shows in a message: the refusal of an unknown schedule lists the valid names as
    // "morning, idle".
    project.schedules = {schedule("morning"), schedule("idle")};
    return project;
}

// "report/Set" per listed Binding, or "error: ..." for a refusal.
std::string listed(const base::Result<ReportListing>& listing) {
    // A refusal becomes text too, so a case can expect either outcome with the same string
    // comparison.
    if (!listing) return "error: " + listing.error().message;
    std::string text;
    for (const ListedReport& report : listing->reports) {
        // A report without Bindings prints as its bare name, for example "delta ", and so differs
        // from "alpha/-", which has one nameless Binding. The trailing blank is part of the
        // expected texts.
        if (report.bindings.empty()) text += report.report->name + " ";
        for (const Set* set : report.bindings)
            text += report.report->name + "/" + set->name.value_or("-") + " ";
    }
    return text;
}

TEST(ReportListing, SelectorAndSetChooseTheBindings) {
    const Project project = sample_project();
    struct Case {
        // The selector words. Several words and one word with commas select the same reports, and
        // a message repeats them joined by blanks, as in `tag:x tag:y`.
        Names words;
        // Absent means that no Set was asked for, and "all" takes every Binding; other texts must
        // equal a Set's name. With words gamma and beta and Set b, gamma has only a and drops out,
        // which leaves "beta/b ".
        std::optional<std::string> set;
        std::string listed;
    };
    const Case cases[] = {
        {{}, std::nullopt, "alpha/- beta/a beta/b gamma/a "},
        {{}, "all", "alpha/- beta/a beta/b gamma/a "},
        {{}, "a", "beta/a gamma/a "},
        {{}, "b", "beta/b "},
        // One selector text, in project order whatever the words' order.
        {{"gamma", "alpha"}, std::nullopt, "alpha/- gamma/a "},
        {{"gamma,alpha"}, std::nullopt, "alpha/- gamma/a "},
        {{"gamma", "beta"}, "b", "beta/b "},
        // A selector error in the selector's words; a selection of no report in ours.
        {{"nosuch"}, std::nullopt, "error: selector `nosuch` matches no report name, tag or folder"},
        {{"tag:x", "tag:y"}, std::nullopt, "error: selector `tag:x tag:y` matches no report"},
        {{"alpha", "gamma"}, "b", "error: no selected report declares Set `b`"},
        // A Binding without a Set matches no name, not even an empty one.
        {{"alpha"}, "", "error: no selected report declares Set ``"},
    };
    // The checks don't stop at a mismatch, so each failing case is reported with its own words and
    // Set.
    for (const Case& c : cases)
        EXPECT_EQ(listed(list_selected_reports(project, c.words, c.set)), c.listed)
            << ::testing::PrintToString(c.words) << " " << c.set.value_or("(none)");
}

// Without `--set` a report keeps its place even when it has no Binding.
TEST(ReportListing, ReportsWithoutBindingsStayWithoutASet) {
    Project project = sample_project();
    // Added after the sample reports and without any Binding, so its name can appear only through
    // the rule for empty reports.
    project.reports.push_back(report("delta", {}));
    EXPECT_EQ(listed(list_selected_reports(project, {"delta"}, std::nullopt)), "delta ");
    // Even "all" counts as asking for a Set. The report has none to offer, so it is dropped, and a
    // selection left empty is refused.
    EXPECT_EQ(listed(list_selected_reports(project, {"delta"}, "all")),
              "error: no selected report declares Set `all`");
}

TEST(ReportListing, ScheduleListsTheBindingsItRuns) {
    const Project project = sample_project();
    // Only the Bindings that carry the schedule are kept: beta/a is left out although beta is
    // listed, and alpha disappears entirely.
    const auto morning = list_schedule_reports(project, "morning");
    EXPECT_EQ(listed(morning), "beta/b gamma/a ");
    EXPECT_EQ(morning->schedules, Names{"morning"});
    // A schedule that exists but runs nothing is a successful, empty listing. It still carries its
    // own name in `schedules`, so it can be told apart from an unknown one.
    const auto idle = list_schedule_reports(project, "idle");
    EXPECT_EQ(listed(idle), "");
    EXPECT_EQ(idle->schedules, Names{"idle"});
    // Schedule names are compared with case, so `Morning` is unknown.
    EXPECT_EQ(listed(list_schedule_reports(project, "Morning")),
              "error: no schedule `Morning`; valid names: morning, idle");
    // With no schedules declared there are no valid names to offer, so the message has its own
    // wording.
    EXPECT_EQ(listed(list_schedule_reports(Project{}, "morning")),
              "error: no schedule `morning`: this project's schedules.yml declares none");
}

Output output(std::string format, std::vector<Destination> destinations = {}) {
    Output o;
    o.format = std::move(format);
    o.destinations = std::move(destinations);
    return o;
}

// Makes one query per entry, in the given order; an entry without a value is a query with no
// connection of its own. A Set that never gets a plan keeps its `connections` pointer null, which
// is a separate case below.
std::shared_ptr<const ConnectionPlan> plan(const std::vector<std::optional<std::string>>& connections) {
    ResolvedConnections resolved;
    for (const auto& connection : connections)
        resolved.queries.push_back(ResolvedQuery{.name = "q", .connection = connection});
    return std::make_shared<const ConnectionPlan>(std::move(resolved));
}

TEST(ReportListing, RowsShowConnectionsFormatsAndDestinationsAsDeclared) {
    Project project;
    Set full = binding("emea");
    // Four queries give "shop, crm": each connection is shown once, in the order of first use, and
    // the query without one adds nothing.
    full.connections = plan({"shop", std::nullopt, "crm", "shop"});
    // Formats are repeated once per output, giving "csv, csv, xlsx". Destinations of all outputs
    // run into one cell; one with a path shows as profile:path with its template unrendered, and
    // one without a path as the bare profile.
    full.outputs = {output("csv", {Destination{.profile = "files", .path = "out/{{ run.set }}.csv"},
                                   Destination{.profile = "mail"}}),
                    output("csv"), output("xlsx", {Destination{.profile = "s3"}})};
    Set undecided = binding(std::nullopt);  // no plan: the load decided nothing
    undecided.outputs = {output("csv")};
    // Has a plan whose only query names no connection, which shows as "-" just like a missing
    // plan. Having no outputs leaves the FORMAT cell empty, while DESTINATIONS shows "-".
    Set silent = binding("us");
    silent.connections = plan({std::nullopt});
    project.reports = {report("sales", {full, undecided, silent})};
    const auto listing = list_selected_reports(project, {}, std::nullopt);
    ASSERT_TRUE(listing);
    const std::vector<TextRow> expected = {
        {"REPORT", "SET", "CONNECTIONS", "FORMAT", "DESTINATIONS"},
        {"sales", "emea", "shop, crm", "csv, csv, xlsx", "files:out/{{ run.set }}.csv, mail, s3"},
        {"sales", "-", "-", "csv", "-"},
        {"sales", "us", "-", "", "-"},
    };
    EXPECT_EQ(report_listing_rows(*listing), expected);
}

}  // namespace
}  // namespace kiv::testing
