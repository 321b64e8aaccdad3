#include "kiv-core/src/load/connection_plans.h"

#include <algorithm>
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
    for (const Report& report : project.reports)
        for (const Set& set : report.sets) {
            plans.push_back(
                resolve_render_connections(project, report, set, set.vars, project.load_run_context, macros));
            if (!options.keep_planned_sql) plans.back().planned_sql.reset();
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
