#pragma once
// The template texts of a project checked without rendering them, once every report is
// compiled: macro files, the `.sql` files each Binding runs or reaches through `ref()`, the
// project macros they call, and the templated values of destinations and workbook templates.

namespace kiv {

struct LoadContext;
class TemplateScans;

// Puts the reports in name order (the project's order from here on), then records the findings.
// Each file's own text is checked once per load; `var()` uses are checked for every Binding with
// that Binding's variables.
void check_template_references(LoadContext& context, const TemplateScans& scans);

}  // namespace kiv
