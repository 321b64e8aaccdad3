/*
 * Resolves selector text against projects built in memory and compares the chosen reports or the
 * error text. sample_project supplies reports, folders, sources and connection plans; resolved
 * looks terms up in the project directly, indexed goes through a ReportIndex, and both must agree.
 * names_of turns either outcome into one string so that a single table can hold both. The
 * remaining tests look at the parts of an error and at how a dotted name splits into source and
 * table.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/selectors/report_index.h"
#include "kiv-core/src/selectors/selector.h"
#include "kiv-core/src/selectors/source_use.h"

namespace kiv::testing {
namespace {

using Names = std::vector<std::string>;

// `folder` holds the path below reports/ with one element per level, so {"sales", "eu"} is what a
// selector writes as `sales.eu`.
Report report(std::string name, Names folder, Names tags) {
    Report r;
    r.name = std::move(name);
    r.folder = std::move(folder);
    r.tags = std::move(tags);
    return r;
}

Source source(std::string name, const Names& tables) {
    Source s;
    s.name = std::move(name);
    for (const std::string& table : tables) s.tables.push_back(SourceTable{.name = table});
    return s;
}

// A Binding whose plan has one query per list of dependency names.
Set planned_set(const std::vector<Names>& dependencies) {
    ResolvedConnections plan;
    for (const Names& names : dependencies)
        plan.queries.push_back(ResolvedQuery{.name = "q", .depends_on = names});
    Set set;
    set.connections = std::make_shared<const ConnectionPlan>(std::move(plan));
    return set;
}

// Reports in name order, as a load leaves them; folders in walk order.
Project sample_project() {
    Project project;
    // Names overlap, which makes the order of precedence visible: `daily` is a report and a tag,
    // `sales` a report, a tag and a folder, and `us` a tag and a folder. A new report or tag can
    // therefore change what several selectors give.
    project.reports = {
        report("alpha", {"sales", "eu"}, {"daily", "us"}),
        report("beta", {"sales", "us"}, {"daily", "x.y"}),
        report("daily", {"ops"}, {}),
        report("delta", {"a", "b", "c"}, {}),
        report("epsilon", {"b", "c"}, {}),
        report("gamma", {"ops", "eu"}, {}),
        report("sales", {"finance"}, {"sales"}),
    };
    // What the Bindings' connection plans say the reports read; a Binding without a plan reads nothing.
    project.reports[0].sets = {planned_set({{"shop.orders"}})};
    // The first Binding has no plan and the first query of the second reads nothing, so
    // `source:shop.items` finds beta just when the search goes on to later Bindings and queries.
    project.reports[1].sets = {Set{}, planned_set({{}, {"crm.people", "shop.items"}})};
    project.reports[2].sets = {planned_set({{}})};
    // Folders without reports are listed too, which makes `empty` a known term that picks no
    // report, while `nothing` is an error.
    project.report_folders = {
        {"a"},           {"a", "b"}, {"a", "b", "c"},  {"a", "x"},    {"b"},     {"b", "c"},
        {"finance"},     {"ops"},    {"ops", "empty"}, {"ops", "eu"}, {"sales"}, {"sales", "eu"},
        {"sales", "us"}, {"ü"},      {"ü", "x"}};
    // `shop` goes in first, but error texts list the sources by name, `crm, shop`. Tables keep the
    // order given here, `orders, items`.
    project.sources.emplace("shop", source("shop", {"orders", "items"}));
    project.sources.emplace("crm", source("crm", {"people"}));
    return project;
}

// The names chosen, or the error's text.
std::string names_of(const std::expected<std::vector<const Report*>, SelectorError>& reports) {
    if (!reports) return "error: " + selector_error_text(reports.error());
    std::string names;
    // An empty string thus means that the selector was valid and chose no report.
    for (const Report* r : *reports) names += (names.empty() ? "" : " ") + r->name;
    return names;
}

std::string resolved(const Project& project, std::string_view selector) {
    return names_of(resolve_selector(project, selector));
}

// The same through the index the load builds for its schedules.
std::string indexed(const Project& project, std::string_view selector) {
    const ReportIndex index(project);
    return names_of(resolve_selector(project, index, selector));
}

TEST(Selectors, ResolveTermsInTheirOrder) {
    const Project project = sample_project();
    // Reports come out in project order and once each, so `beta alpha alpha` gives `alpha beta`. A
    // folder takes in the reports below it: `a` picks delta, which is in a/b/c. A dotted term is
    // matched from the top, so `b.c` picks epsilon and not delta. An unknown plain term is an
    // error, but `x.y` and `tag:` just pick nothing. The first failing term decides the error:
    // `alpha nothing eu` reports `nothing`, not the ambiguous `eu`.
    const struct {
        const char* selector;
        const char* result;
    } cases[] = {
        {"", ""},
        {" ,;\t\u3000", ""},
        {"alpha beta", "alpha beta"},
        {"alpha,beta", "alpha beta"},
        {"alpha;beta", "alpha beta"},
        {"beta\u2003alpha alpha", "alpha beta"},
        // A report name beats a tag and a folder; a tag beats a folder.
        {"daily", "daily"},
        {"sales", "sales"},
        {"us", "alpha"},
        {"tag:daily", "alpha beta"},
        {"tag:", ""},
        // A term with a dot is a folder path from the top of reports/, never a tag.
        {"x.y", ""},
        {"tag:x.y", "beta"},
        {"sales.eu", "alpha"},
        {"b.c", "epsilon"},
        {"a", "delta"},
        {"ops", "daily gamma"},
        {"ops.empty", ""},
        {"empty", ""},
        {"finance sales.us", "beta sales"},
        {"nothing", "error: selector `nothing` matches no report name, tag or folder"},
        {"Tag:daily", "error: selector `Tag:daily` matches no report name, tag or folder"},
        {"alpha nothing eu", "error: selector `nothing` matches no report name, tag or folder"},
        {"eu",
         "error: \"eu\" matches more than one location — use the dotted form to disambiguate:\n"
         "  ops.eu     (reports/ops/eu/)\n"
         "  sales.eu   (reports/sales/eu/)"},
        // The width is the longest form's length in bytes, the padding counted in characters.
        {"x",
         "error: \"x\" matches more than one location — use the dotted form to disambiguate:\n"
         "  a.x    (reports/a/x/)\n"
         "  ü.x    (reports/ü/x/)"},
        {"source:nowhere", "error: selector `source:nowhere`: no source `nowhere` (declared: crm, shop)"},
        {"source:shop.nope",
         "error: selector `source:shop.nope`: source `shop` has no table `nope` (it has: orders, items)"},
        {"source:shop.",
         "error: selector `source:shop.`: source `shop` has no table `` (it has: orders, items)"},
        {"source:", "error: selector `source:`: no source `` (declared: crm, shop)"},
        {"source:shop", "alpha beta"},
        {"source:shop.items", "beta"},
        {"source:crm.people source:shop.orders", "alpha beta"},
        {"source:crm daily", "beta daily"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolved(project, c.selector), c.result) << c.selector;
        EXPECT_EQ(indexed(project, c.selector), c.result) << "through the index: " << c.selector;
    }
}

// A tag given twice picks its report once, and of two reports of one name the first is the one
// a name picks, as a scan in project order finds them.
TEST(Selectors, TheIndexFindsWhatAScanFinds) {
    Project project;
    project.reports = {report("a", {"x"}, {"t", "u", "t"}), report("b", {"x"}, {"u"}),
                       report("a", {"y"}, {"t"})};
    // Just the agreement of the two ways is checked, and an error's text is compared like any
    // other result.
    for (const char* selector : {"tag:t", "t", "u", "a", "tag:u a", "x y"}) {
        EXPECT_EQ(indexed(project, selector), resolved(project, selector)) << selector;
    }
    const ReportIndex index(project);
    // The index hands out a pointer into project.reports, so the reports must stay alive and in
    // place while it is used.
    EXPECT_EQ(index.named("a"), &project.reports[0]);
    EXPECT_EQ(index.named("c"), nullptr);
    // Tags lead to positions in project.reports. Reports 0 and 2 carry `t`, and 0 appears once
    // although it has the tag twice.
    EXPECT_EQ(std::vector<std::size_t>(index.tagged("t").begin(), index.tagged("t").end()),
              (std::vector<std::size_t>{0, 2}));
    EXPECT_TRUE(index.tagged("v").empty());
}

TEST(Selectors, ErrorKindsAndTheirParts) {
    Project project = sample_project();
    auto ambiguous = resolve_selector(project, "alpha eu");
    ASSERT_FALSE(ambiguous);
    // The error holds the failing term `eu`, not the whole selector, and the folders it could
    // mean. `alpha` did resolve, but no partial result is given.
    EXPECT_EQ(ambiguous.error(),
              (SelectorError{SelectorError::Kind::ambiguous, "eu", {{"ops", "eu"}, {"sales", "eu"}}, {}}));
    auto nothing = resolve_selector(project, "nothing");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, SelectorError::Kind::no_match);
    // Without sources the kind is still unknown_source, but the text says that none are declared
    // instead of listing them.
    project.sources.clear();
    auto no_sources = resolve_selector(project, "source:shop");
    ASSERT_FALSE(no_sources);
    EXPECT_EQ(no_sources.error().kind, SelectorError::Kind::unknown_source);
    EXPECT_EQ(selector_error_text(no_sources.error()),
              "selector `source:shop`: no source `shop`: the project declares no `sources:`");
}

TEST(Selectors, QualifiedNames) {
    // The first dot ends the source's name and the rest is the table, further dots included, so
    // `crm.people.v2` has the table `people.v2`. `plain` has no dot and so belongs to no source.
    const Names names{"shop.orders", "crm.people.v2", "plain"};
    const struct {
        const char* source;
        // No value stands for any table of the source, whereas an empty string is compared as a
        // table name and matches none of these.
        std::optional<std::string_view> table;
        bool matches;
    } cases[] = {
        {"shop", std::nullopt, true}, {"crm", std::nullopt, true}, {"plain", std::nullopt, false},
        {"shop", "orders", true},     {"crm", "people.v2", true},  {"crm", "people", false},
        {"sho", std::nullopt, false}, {"shop", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(any_qualified_name_matches(names, c.source, c.table), c.matches) << c.source;
}

}  // namespace
}  // namespace kiv::testing
