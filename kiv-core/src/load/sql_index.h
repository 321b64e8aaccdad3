#pragma once
// The `.sql` names of the project, the lookups, the `ref()` targets of every SQL and macro file,
// and the cycles among `ref()` calls.

namespace kiv {

struct LoadContext;
class TemplateScans;

// Fills the project's `sql_files` and `lookups`, the context's `ref()` graph and listed query
// names; every problem is a finding.
void index_sql_names(LoadContext& context, const TemplateScans& scans);

}  // namespace kiv
