/*
 * Carries out three steps of the load by handing parts of the shared context to the Sets, .sql and
 * report readers. The list of listed queries links two of them: indexing passes it on together
 * with the report fragments, and compiling later passes the same list to the reader of each
 * report's queries.
 */
#include "kiv-core/src/project/loader_services.h"

#include "kiv-core/src/project/reports/query_entries.h"
#include "kiv-core/src/project/reports/set_decl.h"
#include "kiv-core/src/project/reports/sql_index.h"

namespace kiv {

const TemplateScans& LoaderServices::default_template_scans() {
    // Built at the first call and shared by later ones.
    static const TemplateScans scans;
    return scans;
}

void LoaderServices::read_sets(LoadContext& context) const {
    context.project.sets = read_sets_files(context.documents.sets_documents, context.diagnostics);
}

void LoaderServices::index_sql_files(LoadContext& context) const {
    note_fragment_query_names(context.documents.report_fragments, context.listed_queries);
    index_sql_names(context, scans());
}

void LoaderServices::compile_reports(LoadContext& context) const {
    for (const ReportDecl& report : read_report(context.documents.report_fragments, context.diagnostics)) {
        read_query_entries(report, context.project.sql_files, context.listed_queries, context.diagnostics);
    }
}

const LoaderServices& built_loader_services() {
    static const LoaderServices services;
    return services;
}

}  // namespace kiv
