#pragma once
// A report's variable declarations read and checked, and their defaults added to its variables.

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/var_schema.h"
#include "kiv-core/src/load/report_decl.h"

namespace kiv {

class TemplateScans;

// The declarations, empty when `var_schema` does not read; every finding an `invalid-field`.
VarSchema check_var_schema(const ReportDecl& report, const TemplateScans& scans, Diagnostics& diagnostics);

// Each declared default, in name order, for a variable not present yet; appended.
void add_declared_defaults(nlohmann::ordered_json& vars, const VarSchema& schema);

}  // namespace kiv
