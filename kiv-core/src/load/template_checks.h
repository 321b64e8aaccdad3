#pragma once
// The workbook templates that the project's outputs name, checked at load.

namespace kiv {

struct LoadContext;

// Every distinct workbook template use of every report: the file found, readable, and holding
// the sheets its bindings name.
void check_template_files(LoadContext& context);

}  // namespace kiv
