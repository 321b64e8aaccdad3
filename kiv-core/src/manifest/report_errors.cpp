/*
 * Matches errors to reports by file: an error counts for each report whose report_files set holds
 * its project-relative path, so one in a shared SQL file marks every report that uses it.
 */
#include "kiv-core/src/manifest/report_errors.h"

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/manifest/report_files.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

ReportErrors diagnostics_for_selection(const Project& project, const Diagnostics& diagnostics) {
    ReportErrors errors;
    const std::vector<const Diagnostic*> sorted = sorted_diagnostics(diagnostics);
    for (const Report& report : project.reports) {
        const FileSet files = report_files(project, report);
        std::vector<std::string> texts;
        for (const Diagnostic* diagnostic : sorted) {
            // A finding of another severity, or an error tied to no file, marks no report here.
            if (diagnostic->severity != Severity::error || !diagnostic->file) continue;
            if (files.contains(project_relative_path(*diagnostic->file)))
                texts.push_back(diagnostic_text(*diagnostic));
        }
        if (!texts.empty()) errors[report.name] = std::move(texts);
    }
    return errors;
}

}  // namespace kiv
