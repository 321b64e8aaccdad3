#pragma once
// What one validation found, as the text lines and the JSON document show it.

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/manifest/report_errors.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/run/binding_plan.h"
#include "kiv-core/src/run/run_targets.h"

namespace kiv {

struct Validation {
    std::optional<Project> project;  // none when it did not load
    Diagnostics diagnostics;
    ReportErrors report_errors;
    std::optional<RunTargets> targets;  // as the compile pass reported them
    std::vector<BindingPlan> plans;
    bool passed = false;
};

// The document of `validate --json`; its members always all present, in a fixed order.
nlohmann::ordered_json validate_document(const Validation& validation);

}  // namespace kiv
