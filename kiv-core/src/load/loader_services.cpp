/*
 * Connects the steps that load_project calls with the functions that do the work. A method passes
 * on the context, or the parts of it a function needs, and results go into the project or back
 * into the context, where later steps find them. Steps that look into templates are also given the
 * TemplateScans from `scans()`, whose methods forward to free functions. The methods don't check
 * that earlier steps have run; they rely on the order in load_project.
 */
#include "kiv-core/src/load/loader_services.h"

#include "kiv-core/src/load/compile_report.h"
#include "kiv-core/src/load/connection_plans.h"
#include "kiv-core/src/load/load_schedules.h"
#include "kiv-core/src/load/package_names.h"
#include "kiv-core/src/load/query_entries.h"
#include "kiv-core/src/load/read_plugin_declarations.h"
#include "kiv-core/src/load/read_sources.h"
#include "kiv-core/src/load/sql_index.h"
#include "kiv-core/src/load/template_checks.h"
#include "kiv-core/src/load/template_references.h"
#include "kiv-core/src/load/unmanaged_reports.h"
#include "kiv-core/src/packages/declarations.h"
#include "kiv-core/src/packages/resolve.h"
#include "kiv-core/src/preflight/references.h"
#include "kiv-core/src/preflight/template_syntax.h"
#include "kiv-core/src/project/set_decl.h"
#include "kiv-core/src/project/template_files.h"
#include "kiv-core/src/variables/variable_checks.h"

namespace kiv {

std::optional<SyntaxProblem> TemplateScans::check_template_syntax(std::string_view name,
                                                                  std::string_view text) const {
    // `kiv::` is needed here and in the methods below: the bare name would find the method itself,
    // which would then call itself without end.
    return kiv::check_template_syntax(name, text);
}

std::vector<NameAtLine> TemplateScans::find_ref_targets(std::string_view text) const {
    return kiv::find_ref_targets(text);
}

std::vector<NameAtLine> TemplateScans::find_attribute_refs(std::string_view text,
                                                           std::string_view object) const {
    return kiv::find_attribute_refs(text, object);
}

std::vector<std::string> TemplateScans::check_variable_declaration(const Definition& definition,
                                                                   std::string_view name) const {
    return kiv::check_variable_declaration(definition, name);
}

std::optional<std::string> TemplateScans::check_variable_value(const Definition& definition,
                                                               std::string_view name,
                                                               const nlohmann::ordered_json& value) const {
    return kiv::check_variable_value(definition, name, value);
}

// Created at the first call and shared from then on, so the reference stays valid for callers that
// keep it.
const TemplateScans& LoaderServices::default_template_scans() {
    static const TemplateScans scans;
    return scans;
}

void LoaderServices::read_dependencies(LoadContext& context) const {
    const std::vector<PackageDeclaration> declared =
        read_dependencies_file(context.project_folder, context.diagnostics);
    // The declarations are read first, as they decide what is looked up in the project folder.
    // Both calls add to the same diagnostics.
    context.project.packages =
        resolve_installed_packages(context.project_folder, declared, context.diagnostics);
}

void LoaderServices::check_package_names(LoadContext& context) const { kiv::check_package_names(context); }

void LoaderServices::read_sources(LoadContext& context) const {
    context.project.sources = read_sources_files(context.documents.sources_documents, context.diagnostics);
}

void LoaderServices::read_sets(LoadContext& context) const {
    context.project.sets = read_sets_files(context.documents.sets_documents, context.diagnostics);
}

void LoaderServices::index_sql_files(LoadContext& context) const {
    // The names that report fragments list go into listed_queries before the index is made, so
    // they are there for it and for the steps that follow.
    note_fragment_query_names(context.documents.report_fragments, context.listed_queries);
    index_sql_names(context, scans());
}

namespace {

// Gathers the places where work on Bindings leaves its findings and notes. Both report steps build
// theirs here, so listed and unmanaged reports add to the same diagnostics, profile references and
// used formats.
BindingSinks binding_sinks(LoadContext& context, const TemplateScans& scans) {
    return {{context.diagnostics, context.profile_refs, context.used_formats, context.project.format_options},
            scans,
            context.project_folder};
}

}  // namespace

void LoaderServices::compile_reports(LoadContext& context) const {
    // Every report's entries are read before any report is compiled.
    std::vector<ReportDecl> reports = read_report(context.documents.report_fragments, context.diagnostics);
    // Grows in step with `reports`: `queries[i]` belongs to `reports[i]`, and the last loop relies
    // on that. A report without queries must still get its list, or the later ones would shift.
    std::vector<std::vector<Query>> queries;
    for (const ReportDecl& report : reports) {
        // One listed_queries serves all the reports, so that after this loop it covers the whole
        // project and not just a single report.
        queries.push_back(read_query_entries(report, context.project.sql_files, context.listed_queries,
                                             context.diagnostics));
    }
    // kiv_project.yml as the load read it, so that every report sees the same defaults.
    const std::optional<OutputMap> default_output = read_default_output(context.project_document->node);
    const ReportInputs inputs{context.project, context.folder_configs, context.project.sets, default_output};
    BindingSinks sinks = binding_sinks(context, scans());
    // Room for the reports already there and the new ones: with 2 present and 3 to come, it
    // reserves 5. The loop then adds to the list without moving reports that are already compiled.
    context.project.reports.reserve(context.project.reports.size() + reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i)
        context.project.reports.push_back(compile_report(reports[i], std::move(queries[i]), inputs, sinks));
}

void LoaderServices::add_unmanaged_reports(LoadContext& context) const {
    BindingSinks sinks = binding_sinks(context, scans());
    // The default output is read from the same document as in compile_reports, so both kinds of
    // report start from equal defaults. This step must follow that one, which has completed the
    // listed names.
    kiv::add_unmanaged_reports(context, sinks, read_default_output(context.project_document->node));
}

void LoaderServices::check_template_references(LoadContext& context) const {
    kiv::check_template_references(context, scans());
}

void LoaderServices::plan_connections(LoadContext& context) const { kiv::plan_connections(context); }

// Called once both report steps are done, when the used formats they note through their sinks are
// in the context.
void LoaderServices::check_plugins(LoadContext& context) const { read_plugin_declarations(context); }

// load_schedules reads the timings as well, so they have no step of their own.
void LoaderServices::read_schedules(LoadContext& context) const { load_schedules(context); }

void LoaderServices::check_template_files(LoadContext& context) const { kiv::check_template_files(context); }

const LoaderServices& built_loader_services() {
    // One instance serves every load that brings no services of its own. It is const, and what a
    // load changes lies in the context passed to each method.
    static const LoaderServices services;
    return services;
}

}  // namespace kiv
