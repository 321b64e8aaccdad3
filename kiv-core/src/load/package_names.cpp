/*
 * Checks the names of installed macro packages and the targets of `dispatch`, recording errors in
 * the context and leaving the project as it is. Each package is compared with the reserved
 * template names, the project's macros and the project's own name; each dispatch target must then
 * be the project or an installed package. The packages, dispatch entries and list of macro files
 * must already be in the context.
 */
#include "kiv-core/src/load/package_names.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kiv-core/src/load/load_context.h"
#include "kiv-core/src/packages/resolve.h"
#include "kiv-core/src/preflight/references.h"

namespace kiv {
namespace {

// The template functions and values that a package of the same name would hide.
constexpr std::array<std::string_view, 22> reserved_template_names = {
    "run",        "var",        "ref",         "date",       "lookup",    "target",
    "period",     "source",     "env_var",     "columns",    "profile",   "year_of",
    "week_of",    "dispatch",   "datetime",    "month_of",   "run_query", "date_range",
    "quarter_of", "connection", "raise_error", "destination"};

// A macro file whose text can't be had is passed over here without a finding. The transparent
// comparator lets clash_of look up a string_view without building a string.
std::set<std::string, std::less<>> project_macro_names(LoadContext& context) {
    std::set<std::string, std::less<>> names;
    for (const std::string& file : context.walk.macro_files) {
        const std::string* text = context.texts.read_project_text(file);
        if (!text) continue;
        for (MacroBlock& block : find_macro_blocks(*text)) names.insert(std::move(block.name));
    }
    return names;
}

// The first match wins, so a package gets at most one error: one named `ref` is reported as a KIV
// function even if macros/ defines `ref` too. The returned views point at string literals and stay
// valid.
std::optional<std::string_view> clash_of(std::string_view name,
                                         const std::set<std::string, std::less<>>& macros,
                                         std::string_view project_name) {
    if (std::ranges::find(reserved_template_names, name) != reserved_template_names.end())
        return "a KIV function or variable";
    if (macros.contains(name)) return "a macro in macros/";
    if (name == project_name) return "this project";
    return std::nullopt;
}

bool is_installed(const std::vector<MacroPackage>& packages, std::string_view name) {
    return std::ranges::any_of(packages, [&](const MacroPackage& package) { return package.name == name; });
}

}  // namespace

void check_package_names(LoadContext& context) {
    const Project& project = context.project;
    const auto macros = project_macro_names(context);
    for (const MacroPackage& package : project.packages) {
        const auto clash = clash_of(package.name, macros, project.name);
        if (!clash) continue;
        push_error(context.diagnostics, DiagnosticCode::package_name_clash, std::nullopt, std::nullopt,
                   fmt::format("package `{}` has the same name as {}; macros couldn't be called through it",
                               package.name, *clash));
    }
    // Sorting pointers gives findings in order of namespace without reordering the project's own
    // list; the stable sort keeps entries of the same namespace as they were.
    std::vector<const DispatchOrder*> orders;
    for (const DispatchOrder& order : project.dispatch) orders.push_back(&order);
    std::ranges::stable_sort(orders, {}, &DispatchOrder::macro_namespace);
    for (const DispatchOrder* order : orders) {
        for (const std::string& target : order->search_order) {
            // Names must match exactly, case included, and each unknown target gets its own error.
            if (target == project.name || is_installed(project.packages, target)) continue;
            push_error(context.diagnostics, DiagnosticCode::invalid_field, project.project_file, std::nullopt,
                       fmt::format("`dispatch` for `{}` searches `{}`, which is neither this project nor an "
                                   "installed package",
                                   order->macro_namespace, target));
        }
    }
}

}  // namespace kiv
