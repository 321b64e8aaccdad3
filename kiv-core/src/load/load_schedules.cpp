/*
 * Fills in the project's timings and schedules from the sorted documents, ties the schedules to
 * Bindings and then checks them. The reports must be compiled before this, since the index is
 * built from the project.
 */
#include "kiv-core/src/load/load_schedules.h"

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/load/load_macros.h"
#include "kiv-core/src/schedules/read_schedules.h"
#include "kiv-core/src/schedules/read_timings.h"
#include "kiv-core/src/schedules/schedule_bindings.h"
#include "kiv-core/src/selectors/report_index.h"

namespace kiv {

void load_schedules(LoadContext& context) {
    Project& project = context.project;
    ReadTimings timings = read_timings(context.documents.timings_documents, context.diagnostics);
    project.timings = std::move(timings.timings);
    const ReportIndex reports(project);
    // Reads a project that already holds its timings. Only the `timings` member was moved out
    // above, so `rejected` is still intact.
    project.schedules = read_schedules(context.documents.schedules_documents, project, reports,
                                       timings.rejected, context.diagnostics);
    assign_schedules_to_bindings(project, reports);
    check_schedule_path_clashes(project, load_macros(context), context.diagnostics);
    check_schedule_timezones(project, context.diagnostics);
}

}  // namespace kiv
