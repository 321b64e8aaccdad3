/*
 * Walks the outputs of each report's sets and checks each distinct template use once: the workbook
 * is located, its sheet names are read, and each binding's sheet is looked for among them. A use
 * is recognised by a text key, so sets of a report that share the same output give its errors once
 * and not once per set.
 */
#include "kiv-core/src/load/template_checks.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/project/template_files.h"

namespace kiv {
namespace {

// Two uses are the same when report, file and all listed binding fields agree, in the same binding
// order. Writing them as JSON keeps neighbours apart: `ab`, `c` and `a`, `bc` give different keys.
std::string binding_key(const std::string& report, const OutputTemplate& output_template) {
    nlohmann::ordered_json key = nlohmann::ordered_json::array({report, output_template.file});
    for (const TemplateBinding& b : output_template.bindings) {
        // An absent text becomes `\x01`, so it differs from an empty one. `header` has three
        // states: 0 for false, 1 for true, 2 for absent. An absent `result_index` gives the same
        // key as 0.
        key.push_back({b.sheet, b.query.value_or("\x01"), b.result_index.value_or(0),
                       b.anchor.value_or("\x01"), b.header ? (*b.header ? 1 : 0) : 2,
                       b.columns.value_or(std::vector<std::string>{"\x01"}), b.cell.value_or("\x01"),
                       b.value.value_or("\x01"), b.column.value_or("\x01")});
    }
    return key.dump();
}

void check_template_use(LoadContext& context, const Report& report, const OutputTemplate& output_template) {
    auto fail = [&](DiagnosticCode code, std::string message) {
        push_error(context.diagnostics, code, report.file, std::nullopt, std::move(message));
    };
    auto found = find_template_file(context.project_folder, output_template.file);
    if (!found) {
        fail(DiagnosticCode::invalid_template, fmt::format("report `{}`: can't read template `{}`: {}",
                                                           report.name, output_template.file, found.error()));
        return;
    }
    // The lookup has two layers: the outer one fails with an error, the inner one is empty when
    // there is no such file.
    if (!*found) {
        fail(DiagnosticCode::missing_template,
             fmt::format("report `{}`: template file `{}` doesn't exist", report.name, output_template.file));
        return;
    }
    auto sheets = read_template_sheet_names(**found);
    if (!sheets) {
        fail(DiagnosticCode::invalid_template,
             fmt::format("report `{}`: can't read template `{}`: {}", report.name, output_template.file,
                         sheets.error()));
        return;
    }
    for (const TemplateBinding& binding : output_template.bindings) {
        // The name must match exactly. The loop goes on after a miss, so each binding with an
        // unknown sheet gets its own error.
        if (std::find(sheets->begin(), sheets->end(), binding.sheet) != sheets->end()) continue;
        fail(DiagnosticCode::invalid_template,
             fmt::format("report `{}`: template `{}` has no sheet `{}` (sheets: {})", report.name,
                         output_template.file, binding.sheet, fmt::join(*sheets, ", ")));
    }
}

}  // namespace

void check_template_files(LoadContext& context) {
    std::set<std::string> seen;
    for (const Report& report : context.project.reports) {
        for (const Set& binding : report.sets) {
            for (const Output& output : binding.outputs) {
                if (!output.template_) continue;
                // The key begins with the report name, so a template shared by two reports is
                // checked for both and each gets its own errors.
                if (!seen.insert(binding_key(report.name, *output.template_)).second) continue;
                check_template_use(context, report, *output.template_);
            }
        }
    }
}

}  // namespace kiv
