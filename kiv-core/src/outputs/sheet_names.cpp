/*
 * Copies tab names and table settings from the queries to the result sets, then checks the names
 * that each `xlsx` output would use. `check_sheet_name` has to do the copying for all result sets
 * first, because `check_output_sheets` reads the names it leaves in `state.result_sets`. The first
 * problem found ends the check as a failed run.
 */
#include "kiv-core/src/outputs/sheet_names.h"

#include <map>

#include <fmt/format.h>

#include "kiv-core/src/outputs/file_plan.h"
#include "kiv-protocol/src/options/column_options.h"
#include "kiv-protocol/src/options/style_options.h"
#include "lib/text/ascii.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

void take_tab_settings(SpooledResultSet& result_set, const Query& query) {
    result_set.name = query.tab_name.value_or(query.name);
    result_set.anchor = query.anchor;
    result_set.header = query.header;
    result_set.columns = column_options_map_json(query.columns);
    result_set.autofit = query.autofit;
    result_set.style = query.style ? std::optional(table_style_json(*query.style)) : std::nullopt;
}

RunResult<void> check_output_sheets(const BindingState& state, const Output& output) {
    // Starts empty for each output, so two outputs may use the same sheet name.
    std::map<std::string, std::string> seen;  // lower-case name to the query that used it first
    for (std::size_t position : output_result_sets(output, state.result_sets)) {
        const auto& result_set = state.result_sets[position];
        if (auto problem = sheet_name_problem(result_set.name); !problem.empty())
            return run_failure(DiagnosticCode::run_failed, problem);
        // Excel ignores case in sheet names, so `Sales` and `sales` clash. `emplace` keeps the
        // earlier entry, which lets the message name both queries.
        auto [first, inserted] = seen.emplace(text::ascii_lower(result_set.name), result_set.query);
        if (!inserted)
            return run_failure(
                DiagnosticCode::run_failed,
                fmt::format("sheet name `{}` is used twice (by `{}` and `{}`); Excel sheet names must be "
                            "unique",
                            result_set.name, first->second, result_set.query));
    }
    return {};
}

}  // namespace

std::string sheet_name_problem(const std::string& name) {
    // Counts decoded characters, not bytes: 31 times `é` takes 62 bytes and still fits.
    std::size_t length = text::decode_utf8(name).size();
    if (length < 1 || length > 31)
        return fmt::format("sheet name `{}` must be 1 to 31 characters long", name);
    if (auto bad = name.find_first_of("[]:*?/\\"); bad != std::string::npos)
        return fmt::format("sheet name `{}` contains `{}`, which Excel doesn't allow in sheet names", name,
                           name[bad]);
    // `front` and `back` need a name that isn't empty, which the length check above ensures.
    if (name.front() == '\'' || name.back() == '\'')
        return fmt::format("sheet name `{}` can't start or end with an apostrophe", name);
    if (text::ascii_lower(name) == "history")
        return "`History` is reserved by Excel and can't be a sheet name";
    return {};
}

RunResult<void> check_sheet_name(BindingState& state) {
    for (auto& result_set : state.result_sets) {
        for (const auto& query : binding_queries(state)) {
            // The first query of that name counts; a result set that matches none keeps the
            // settings it has.
            if (query.name != result_set.query) continue;
            take_tab_settings(result_set, query);
            break;
        }
    }
    for (const auto& output : binding_outputs(state)) {
        if (output.format != "xlsx") continue;
        if (auto checked = check_output_sheets(state, output); !checked) return checked;
    }
    return {};
}

}  // namespace kiv
