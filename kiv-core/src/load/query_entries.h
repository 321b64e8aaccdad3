#pragma once
// A report's `queries:` entries checked and resolved to their `.sql` files, and the names that
// reports list, which keep their `.sql` files from becoming unmanaged reports.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/load/project_documents.h"
#include "kiv-core/src/load/report_decl.h"
#include "kiv-core/src/project/report.h"

namespace kiv {

// The names of every fragment's `queries:` list, whether or not its report is made.
void note_fragment_query_names(const std::vector<ReportFragment>& fragments, std::set<std::string>& listed);

// The accepted entries in list order; each entry with a name adds it to `listed`, also when the
// entry is dropped.
std::vector<Query> read_query_entries(const ReportDecl& report,
                                      const std::map<std::string, std::vector<std::string>>& sql_files,
                                      std::set<std::string>& listed, Diagnostics& diagnostics);

}  // namespace kiv
