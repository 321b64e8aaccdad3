#pragma once
// A merged report compiled into its `Report`: its own keys checked, what it inherits from its
// folders and the project resolved, and one `Set` record per Binding.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/load/binding.h"
#include "kiv-core/src/load/folder_configs.h"
#include "kiv-core/src/load/output_overrides.h"
#include "kiv-core/src/load/report_decl.h"
#include "kiv-core/src/project/set_decl.h"

namespace kiv {

struct Project;

// What compilation reads besides the report.
struct ReportInputs {
    const Project& project;
    const FolderConfigs& folder_configs;
    const std::map<std::string, SetDecl>& sets;
    const std::optional<OutputMap>& default_output;  // the project's, when a map
};

Report compile_report(const ReportDecl& report, std::vector<Query> queries, const ReportInputs& inputs,
                      BindingSinks& sinks);

// The project's `default_output` when it is a map; read once per load.
std::optional<OutputMap> read_default_output(const Raw& project_root);

}  // namespace kiv
