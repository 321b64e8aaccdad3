#include "kiv-core/src/load/connection_plans.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/load_macros.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/render/run_context_builder.h"

namespace kiv {
namespace {

std::set<std::filesystem::path> files_with_errors(const Diagnostics& diagnostics) {
    std::set<std::filesystem::path> files;
    for (const Diagnostic& diagnostic : diagnostics)
        if (diagnostic.severity == Severity::error && diagnostic.file) files.insert(*diagnostic.file);
    return files;
}

class PlanFindings {
  public:
    PlanFindings(LoadContext& context)
        : context_(context), errored_(files_with_errors(context.diagnostics)) {}

    void record(const Report& report, const ResolvedConnections& plan) {
        for (const ConnectionFinding& finding : plan.errors) {
            if (errored_.contains(finding.file)) continue;
            Diagnostic diagnostic = as_diagnostic(Severity::error, finding);
            if (finding.code == DiagnosticCode::parse_failed) {
                context_.project.render_findings[report.name].push(std::move(diagnostic));
                continue;
            }
            context_.diagnostics.push(std::move(diagnostic));
        }
        for (const ConnectionFinding& finding : plan.warnings)
            context_.diagnostics.push(as_diagnostic(Severity::warning, finding));
        note_profiles(report, plan);
    }

  private:
    static Diagnostic as_diagnostic(Severity severity, const ConnectionFinding& finding) {
        return {severity, finding.code, finding.message, finding.file, finding.line, std::nullopt};
    }

    void note_profiles(const Report& report, const ResolvedConnections& plan) {
        ProfileRefs& refs = context_.profile_refs;
        if (plan.profile) note_connection_profile(refs, *plan.profile, report.file, std::nullopt);
        for (const ResolvedQuery& query : plan.queries)
            if (query.connection) note_connection_profile(refs, *query.connection, report.file, std::nullopt);
        for (const std::optional<std::string>& destination : plan.destination_profiles)
            if (destination) note_destination_profile(refs, *destination, report.file);
    }

    LoadContext& context_;
    // Taken before any plan is looked at: findings of the plans themselves don't count.
    const std::set<std::filesystem::path> errored_;
};

// The planned SQL is kept while it stays small beside what a render costs: each query's text up
// to 64 KiB and 64 MiB for the whole load, counted in Binding order. Past that a Binding renders
// its queries again, which copies little more than the text itself (an inlined lookup of
// thousands of rows, a generated file), where keeping it would hold every such text from the
// load to the end of the command. A load that makes plans in parallel must count under one lock;
// which Bindings keep their SQL may then differ, what they render doesn't.
class PlannedSqlBudget {
  public:
    bool keep(const PlannedSql& planned) {
        std::size_t size = 0;
        for (const PlannedQuerySql& query : planned.queries) {
            if (query.sql->size() > per_query) return false;
            size += query.sql->size();
        }
        if (size > left_) return false;
        left_ -= size;
        return true;
    }

  private:
    static constexpr std::size_t per_query = 64 * 1024;
    std::size_t left_ = 64 * 1024 * 1024;
};

}  // namespace

void plan_connections(LoadContext& context) {
    Project& project = context.project;
    const LoadOptions& options = context.options;
    project.load_run_context = RenderRequest{.target = project.target.name,
                                             .timezone = options.timezone,
                                             .vars = options.vars,
                                             .run_date = options.run_date,
                                             .scheduled_at = options.scheduled_at};
    PlanFindings findings(context);
    const std::shared_ptr<const MacroSetup> macros = load_macros(context);
    // Every Binding is resolved before any plan is used.
    std::vector<ResolvedConnections> plans;
    PlannedSqlBudget budget;
    for (const Report& report : project.reports)
        for (const Set& set : report.sets) {
            plans.push_back(
                resolve_render_connections(project, report, set, set.vars, project.load_run_context, macros));
            auto& planned = plans.back().planned_sql;
            if (planned && (!options.keep_planned_sql || !budget.keep(*planned))) planned.reset();
        }
    auto plan = plans.begin();
    for (Report& report : project.reports) {
        for (Set& set : report.sets) {
            findings.record(report, *plan);
            set.connections = std::make_shared<const ConnectionPlan>(std::move(*plan));
            ++plan;
        }
    }
}

}  // namespace kiv
