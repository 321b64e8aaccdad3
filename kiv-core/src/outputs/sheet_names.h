#pragma once
// Tab settings and sheet names: every result set takes its tab name and table settings from
// the query that produced it, and every `xlsx` output's tab names must be valid, distinct
// Excel sheet names before any output is written.

#include <string>

#include "kiv-core/src/outputs/output_stage.h"

namespace kiv {

RunResult<void> check_sheet_name(BindingState& state);

// Why a name can't be a sheet name; empty when it can.
std::string sheet_name_problem(const std::string& name);

}  // namespace kiv
